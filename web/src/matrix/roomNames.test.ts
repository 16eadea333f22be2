import { afterEach, describe, expect, it } from "vitest";
import { forgetRoomNames, rememberRoomNames, roomDisplayName, type NamedRoom } from "./roomNames";

const ME = "@ana:mirevalta.test";

function room(roomId: string, members: [string, string][], own?: string): NamedRoom {
  return {
    roomId,
    name: "Bruno Costa and @carla:mirevalta.test",
    currentState: { getStateEvents: () => (own ? { getContent: () => ({ name: own }) } : null) },
    getJoinedMembers: () => members.map(([userId, name]) => ({ userId, name })),
  };
}

afterEach(() => forgetRoomNames());

describe("roomDisplayName", () => {
  const members: [string, string][] = [
    [ME, "Ana Lima"],
    ["@bruno:mirevalta.test", "Bruno Costa"],
    ["@carla:mirevalta.test", "@carla:mirevalta.test"],
  ];

  it.each([
    ["the service's name of the room (a squad's chat)", [{ matrix_room_id: "!s", name: "Squad Demo" }], undefined, "Squad Demo"],
    ["a squad channel's name", [{ matrix_room_id: "!s", name: "#estratégia" }], undefined, "#estratégia"],
    ["the room's own name when the service does not list it", [], "Sala de treino", "Sala de treino"],
    ["the other members in Portuguese, without raw ids", [], undefined, "Bruno Costa e carla"],
    ["a blank service name is not a name", [{ matrix_room_id: "!s", name: "  " }], undefined, "Bruno Costa e carla"],
  ])("%s", (_, listed, own, expected) => {
    rememberRoomNames(listed);
    expect(roomDisplayName(room("!s", members, own), ME)).toBe(expected);
  });

  it("never shows the SDK's English name, even for a room alone", () => {
    expect(roomDisplayName(room("!x", [[ME, "Ana Lima"]]), ME)).toBe("Conversa");
  });
});
