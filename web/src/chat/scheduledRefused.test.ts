// A scheduled message the homeserver keeps refusing, sent through the real SDK: the SDK keeps each refused
// send as a local copy in the room, and the sender must not leave those behind.
import { createClient, PendingEventOrdering, Room } from "matrix-js-sdk";
import { afterEach, describe, expect, it, vi } from "vitest";
import { resetMatrixSessionForTests, setMatrixClientForTests } from "../matrix/session";
import { resetToastsForTests } from "../notices/toast";
import { resetScheduledSenderForTests, sendDueScheduled } from "./scheduledSender";
import { addScheduled, loadScheduled } from "./stores";

// The SDK's send queue relies on Promise.withResolvers (in every browser the client supports; Node from 22 on).
const promiseWithResolvers = Promise as unknown as { withResolvers?: () => unknown };
promiseWithResolvers.withResolvers ??= () => {
  let resolve: unknown;
  let reject: unknown;
  const promise = new Promise((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
};

const ME = "@ana:hs";
const ROOM = "!dm:hs";

afterEach(() => {
  resetMatrixSessionForTests();
  resetScheduledSenderForTests();
  resetToastsForTests();
});

describe("a scheduled message that keeps failing", () => {
  it("leaves no refused copy in the room, after any attempt or the last", async () => {
    const fetchFn = vi.fn(async () => new Response(JSON.stringify({ errcode: "M_FORBIDDEN", error: "no" }), { status: 403 }));
    const client = createClient({ baseUrl: "http://127.0.0.1:9", userId: ME, accessToken: "t", fetchFn });
    // As the session runs its rooms: messages on their way apart from the timeline.
    const room = new Room(ROOM, client, ME, { pendingEventOrdering: PendingEventOrdering.Detached });
    client.store.storeRoom(room);
    setMatrixClientForTests(client);
    addScheduled("u1", { chatId: "c", chatName: "Bruno", roomId: ROOM, body: "bom dia", mentions: [], sendAt: Date.now() - 1 });

    const refusedCopies = () => room.getPendingEvents().filter((event) => event.status === "not_sent").length;
    for (let attempt = 1; attempt <= 5; attempt++) {
      await sendDueScheduled("u1");
      expect(refusedCopies()).toBe(0);
    }
    expect(fetchFn).toHaveBeenCalledTimes(5);
    expect(loadScheduled("u1")).toEqual([]);
  });
});
