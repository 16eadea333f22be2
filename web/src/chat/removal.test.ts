// What a redaction leaves in the list, on the SDK's own events: redacted by the SDK itself while the page
// watches, or handed over already redacted as the server does after a reload, on a new device or sign-in.
import { createClient, MatrixEvent, type IEvent, type Room } from "matrix-js-sdk";
import { describe, expect, it, vi } from "vitest";
import { buildItems, EXPIRES_KEY, redactAsRemoval, REMOVAL_KEY, type EventLike, type RoomLike } from "./model";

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
const BRUNO = "@bruno:hs";
const MODERATOR = "@carla:hs";
const ROOM = "!dm:hs";
let serial = 0;

function event(fields: Partial<IEvent>): MatrixEvent {
  serial += 1;
  return new MatrixEvent({
    event_id: `$e${serial}`,
    room_id: ROOM,
    sender: BRUNO,
    origin_server_ts: 1000 + serial,
    type: "m.room.message",
    content: {},
    ...fields,
  });
}

function redaction(target: MatrixEvent, content: Record<string, unknown> = {}, ts = 9000, sender = target.getSender()): MatrixEvent {
  return event({ type: "m.room.redaction", redacts: target.getId(), content, origin_server_ts: ts, sender });
}

// The SDK's own redaction, as when the redaction arrives while the room is open (the room is only needed
// for events inside threads).
function redactLive(target: MatrixEvent, content: Record<string, unknown> = {}, ts = 9000, sender = target.getSender()): void {
  target.makeRedacted(redaction(target, content, ts, sender), {} as Room);
}

// The event as the server hands it over once redacted: content pruned, the redaction under "unsigned".
function redactedByServer(type: string, content: Record<string, unknown>, ts = 9000, redactor = BRUNO): MatrixEvent {
  serial += 1;
  const because = { type: "m.room.redaction", sender: redactor, origin_server_ts: ts, content, event_id: `$r${serial}` };
  return event({ type, content: {}, unsigned: { redacted_because: because as IEvent } });
}

function room(events: MatrixEvent[]): RoomLike {
  return {
    roomId: ROOM,
    name: "Bruno",
    getLiveTimeline: () => ({ getEvents: () => events as unknown as EventLike[] }),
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

const rows = (events: MatrixEvent[], now = 5000) =>
  buildItems(room(events), { me: ME, now, redact: vi.fn() }).map((item) => `${item.id}:${item.kind}`);

const message = (body: string, extra: Record<string, unknown> = {}) =>
  event({ content: { msgtype: "m.text", body, ...extra } });

describe("a redaction leaves a deleted-message row only for a message", () => {
  it("a reaction taken back while the room is open leaves no row, whoever's client redacted it", () => {
    const target = message("gg");
    const reaction = event({ content: { body: "👍", "m.relates_to": { rel_type: "m.annotation", event_id: target.getId(), key: "👍" } } });
    const deletedMessage = message("oops");
    const timeline = [target, reaction, deletedMessage];
    expect(rows(timeline)).toEqual([`${target.getId()}:text`, `${deletedMessage.getId()}:text`]);

    redactLive(reaction);
    redactLive(deletedMessage);
    expect(reaction.getContent()["m.relates_to"]).toBeUndefined();
    expect(rows(timeline)).toEqual([`${target.getId()}:text`, `${deletedMessage.getId()}:deleted`]);
  });

  it.each([
    ["a reaction in a plain room", "m.room.message", "reaction"],
    ["a reaction in an encrypted room", "m.room.encrypted", "reaction"],
    ["an expired message", "m.room.encrypted", "expired"],
  ])("after a reload, %s redacted by this client leaves no row", (_case, type, kind) => {
    const removed = redactedByServer(type, { [REMOVAL_KEY]: kind });
    const deleted = redactedByServer(type, {});
    expect(rows([removed, deleted])).toEqual([`${deleted.getId()}:deleted`]);
  });

  it("an expired message redacted by a client without the mark: gone once expired, a deleted row when deleted before", () => {
    const expired = message("some já", { [EXPIRES_KEY]: 4000 });
    const deletedEarly = message("apaguei", { [EXPIRES_KEY]: 8000 });
    const timeline = [expired, deletedEarly];
    expect(rows(timeline, 3000)).toEqual([`${expired.getId()}:text`, `${deletedEarly.getId()}:text`]);

    redactLive(expired, {}, 4500);
    redactLive(deletedEarly, {}, 3500);
    expect(rows(timeline, 5000)).toEqual([`${deletedEarly.getId()}:deleted`]);
  });

  it("the mark from anyone but the message's sender leaves the deleted row, live and after a reload", () => {
    const live = message("minha mensagem");
    redactLive(live, { [REMOVAL_KEY]: "expired" }, 9000, MODERATOR);
    const reloaded = redactedByServer("m.room.encrypted", { [REMOVAL_KEY]: "reaction" }, 9000, MODERATOR);
    expect(rows([live, reloaded])).toEqual([`${live.getId()}:deleted`, `${reloaded.getId()}:deleted`]);
  });

  it("this client's redaction of a reaction carries the mark on the wire", async () => {
    const fetchFn = vi.fn(async () => new Response(JSON.stringify({ event_id: "$red" }), { status: 200 }));
    const client = createClient({ baseUrl: "http://127.0.0.1:9", userId: ME, accessToken: "t", fetchFn });
    await redactAsRemoval(client, ROOM, "$reaction", "reaction");
    const [url, init] = fetchFn.mock.calls[0] as unknown as [URL | string, RequestInit];
    expect(String(url)).toContain(`/rooms/${encodeURIComponent(ROOM)}/redact/${encodeURIComponent("$reaction")}/`);
    expect(JSON.parse(String(init.body))).toEqual({ [REMOVAL_KEY]: "reaction" });
  });
});
