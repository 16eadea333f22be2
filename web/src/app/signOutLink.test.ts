import { afterEach, describe, expect, it, vi } from "vitest";
import { setSignedInUser } from "../auth/user";
import { dropWaitingCall, setDirectCallStarter, startDirectCall } from "../chat/callLink";
import { buildItems, EXPIRES_KEY, type EventLike, type RoomLike } from "../chat/model";
import { rememberRoomNames, roomDisplayName } from "../matrix/roomNames";
import { linkSignOutForgetting } from "./signOutLink";

const ME = "@ana:hs";

// One message of mine, expired: the chat takes it away once per page life (or, now, per sign-in).
function roomWithExpiredMessage(): RoomLike {
  const expired: EventLike = {
    getId: () => "$old",
    getType: () => "m.room.message",
    getSender: () => ME,
    getTs: () => 1000,
    getContent: () => ({ msgtype: "m.text", body: "some já", [EXPIRES_KEY]: 2000 }),
    getWireContent: () => ({}),
    isRedacted: () => false,
    isDecryptionFailure: () => false,
  };
  return {
    roomId: "!dm:hs",
    name: "",
    getLiveTimeline: () => ({ getEvents: () => [expired] }),
    getJoinedMembers: () => [],
    getMember: () => null,
    hasUserReadEvent: () => false,
    getEventReadUpTo: () => null,
    getReadReceiptForUserId: () => null,
    getMyMembership: () => "join",
    getUnreadNotificationCount: () => 0,
    getLastActiveTimestamp: () => 0,
    currentState: { getStateEvents: () => null },
  };
}

let unlink = () => {};
afterEach(() => {
  unlink();
  dropWaitingCall();
  setDirectCallStarter(null);
  setSignedInUser(null);
});

describe("the end of a sign-in", () => {
  it("forgets the service's room names, the events seen and a call waiting for messaging", async () => {
    unlink = linkSignOutForgetting();
    setSignedInUser({ id: "u-ana", username: "ana" });
    rememberRoomNames([{ matrix_room_id: "!dm:hs", name: "Bruno" }]);
    const room = roomWithExpiredMessage();
    const redact = vi.fn();
    buildItems(room, { me: ME, now: 5000, redact });
    const waitingCall = startDirectCall("!dm:hs", "@bruno:hs", "Bruno", "voice");
    expect(roomDisplayName(room, ME)).toBe("Bruno");

    setSignedInUser(null);

    expect(roomDisplayName(room, ME)).toBe("Conversa");
    buildItems(room, { me: ME, now: 5000, redact });
    expect(redact.mock.calls).toEqual([["$old"], ["$old"]]);
    await waitingCall;
    const start = vi.fn();
    setDirectCallStarter(start);
    expect(start).not.toHaveBeenCalled();
  });
});
