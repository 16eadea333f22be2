import { describe, expect, it, vi } from "vitest";
import { installFetch, json } from "../test/fakeFetch";
import { channelStore } from "./channelStore";
import { openRoom } from "./openRoom";

describe("openRoom", () => {
  it("a known channel opens its squad's chat (the default one on the default view); else the service's chat list decides", async () => {
    installFetch([
      json(200, {
        can_manage: false,
        channels: [
          { id: "g", kind: "text", name: "geral", is_default: true, matrix_room_id: "!g" },
          { id: "c", kind: "text", name: "clipes", matrix_room_id: "!c" },
        ],
      }),
      json(200, { chats: [{ id: "d1", kind: "direct", matrix_room_id: "!d" }, { id: "sq2", kind: "squad", matrix_room_id: "!s" }] }),
      json(200, { chats: [{ id: "sq2", kind: "squad", matrix_room_id: "!s" }] }),
      json(200, { chats: [] }),
    ]);
    await channelStore.loadChannels("sq-room");
    const targets = { openSquad: vi.fn(), openChat: vi.fn() };
    await openRoom("!c", targets);
    await openRoom("!g", targets);
    expect(targets.openSquad.mock.calls).toEqual([
      ["sq-room", "chat", "c"],
      ["sq-room", "chat", null],
    ]);
    await openRoom("!d", targets);
    await openRoom("!s", targets);
    await openRoom("!none", targets);
    expect(targets.openChat.mock.calls).toEqual([["d1"]]);
    expect(targets.openSquad.mock.calls.at(-1)).toEqual(["sq2", "chat", null]);
    expect(targets.openSquad).toHaveBeenCalledTimes(3);
  });
});
