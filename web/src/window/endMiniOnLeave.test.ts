import { afterEach, describe, expect, it } from "vitest";
import { endMiniWhenRoomLeft } from "./endMiniOnLeave";
import { isMiniMode, setMiniMode } from "./miniMode";

function room() {
  let listener: (s: { joined: boolean }) => void = () => {};
  return {
    subscribe(l: (s: { joined: boolean }) => void) {
      listener = l;
      l({ joined: false });
      return () => {};
    },
    set: (joined: boolean) => listener({ joined }),
  };
}

afterEach(() => setMiniMode(false));

describe("leaving the room ends the mini window", () => {
  it("turns mini mode off when the room is left, and leaves it alone otherwise", async () => {
    const r = room();
    endMiniWhenRoomLeft(r);
    await setMiniMode(true);
    r.set(false); // never joined: a call panel's mini window stays
    expect(isMiniMode()).toBe(true);
    r.set(true);
    r.set(true);
    expect(isMiniMode()).toBe(true);
    r.set(false);
    expect(isMiniMode()).toBe(false);
    expect(document.body.classList.contains("mini")).toBe(false);
  });
});
