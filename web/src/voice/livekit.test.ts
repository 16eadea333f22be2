import { describe, expect, it, vi } from "vitest";
import { createLiveKitRoom } from "./livekit";
import type { SdkRoom } from "./sdk";

describe("the media room and the page's life", () => {
  it("stays through a beforeunload the page cancels (a close into the tray) and leaves when the page goes", () => {
    const room = createLiveKitRoom() as SdkRoom;
    const left = vi.spyOn(room, "disconnect");
    const unload = new Event("beforeunload", { cancelable: true });
    unload.preventDefault();
    window.dispatchEvent(unload);
    expect(left).not.toHaveBeenCalled();
    window.dispatchEvent(new Event("pagehide"));
    expect(left).toHaveBeenCalledTimes(1);
  });

  it("leaves when the page is frozen, an event of the document", () => {
    const room = createLiveKitRoom() as SdkRoom;
    const left = vi.spyOn(room, "disconnect");
    document.dispatchEvent(new Event("freeze"));
    expect(left).toHaveBeenCalledTimes(1);
  });

  it("forgets a room once it was left: a later page leave does not touch it", async () => {
    const room = createLiveKitRoom() as SdkRoom;
    await room.disconnect();
    const left = vi.spyOn(room, "disconnect");
    window.dispatchEvent(new Event("pagehide"));
    expect(left).not.toHaveBeenCalled();
  });
});
