import { describe, expect, it, vi } from "vitest";
import { buildItems, firstUnreadIn, roomEvents, stripReplyFallback, type EventLike, type RoomLike } from "./model";

const ME = "@ana:hs";
const BRUNO = "@bruno:hs";
const CARLA = "@carla:hs";
const BOT = "@mirevalta_bot:hs";

interface FakeEvent {
  id?: string;
  type?: string;
  sender?: string;
  ts?: number;
  content?: Record<string, unknown>;
  wire?: Record<string, unknown>;
  redacted?: boolean;
  failed?: boolean;
  status?: string | null;
}

function ev(spec: FakeEvent): EventLike {
  return {
    getId: () => spec.id,
    getType: () => spec.type ?? "m.room.message",
    getSender: () => spec.sender ?? BRUNO,
    getTs: () => spec.ts ?? 1000,
    getContent: () => spec.content ?? {},
    getWireContent: () => spec.wire ?? spec.content ?? {},
    isRedacted: () => spec.redacted ?? false,
    isDecryptionFailure: () => spec.failed ?? false,
    get status() {
      return spec.status ?? null;
    },
  };
}

const NAMES: Record<string, string> = { [ME]: "Ana", [BRUNO]: "Bruno", [CARLA]: "Carla", [BOT]: "Bot" };

function room(
  events: EventLike[],
  options: { members?: string[]; read?: Record<string, string[]>; readUpTo?: { eventId: string; ts: number } } = {},
): RoomLike {
  const members = options.members ?? [ME, BRUNO];
  return {
    roomId: "!r:hs",
    name: "Sala",
    getLiveTimeline: () => ({ getEvents: () => events }),
    getJoinedMembers: () => members.map((userId) => ({ userId, name: NAMES[userId] ?? userId })),
    getMember: (userId) => (NAMES[userId] ? { userId, name: NAMES[userId]! } : null),
    hasUserReadEvent: (userId, eventId) => options.read?.[userId]?.includes(eventId) ?? false,
    getEventReadUpTo: () => options.readUpTo?.eventId ?? null,
    getReadReceiptForUserId: () => (options.readUpTo ? { data: { ts: options.readUpTo.ts } } : null),
    getMyMembership: () => "join",
    getUnreadNotificationCount: () => 0,
    getLastActiveTimestamp: () => 0,
    currentState: { getStateEvents: () => null },
  };
}

const text = (id: string, body: string) => ev({ id, content: { msgtype: "m.text", body } });

function build(events: EventLike[], options: Parameters<typeof room>[1] = {}, now = 5000, redact = vi.fn()) {
  return buildItems(room(events, options), { me: ME, now, redact });
}

describe("buildItems", () => {
  it("the later edit by the sender wins whatever the order; another member's edit changes nothing", () => {
    const edit = (id: string, body: string, ts: number, sender = BRUNO) =>
      ev({
        id,
        sender,
        ts,
        content: { body: `* ${body}`, "m.new_content": { body }, "m.relates_to": { rel_type: "m.replace", event_id: "$m" } },
      });
    const items = build([text("$m", "original"), edit("$e2", "segunda", 3000), edit("$e1", "primeira", 2000), edit("$x", "intrusa", 4000, CARLA)]);
    expect(items).toHaveLength(1);
    expect(items[0]).toMatchObject({ body: "segunda", edited: true });
  });

  it("reactions count per key with who reacted and the user's own event id", () => {
    const react = (id: string, sender: string, key: string, type = "m.room.message") =>
      ev({ id, sender, type, content: { body: key, "m.relates_to": { rel_type: "m.annotation", event_id: "$m", key } } });
    const [item] = build([text("$m", "oi"), react("$r1", BRUNO, "👍"), react("$r2", ME, "👍", "m.reaction"), react("$r3", CARLA, "🎉")]);
    expect(item!.reactions).toEqual([
      { key: "👍", count: 2, mine: "$r2", who: ["Bruno", "Ana"] },
      { key: "🎉", count: 1, mine: null, who: ["Carla"] },
    ]);
  });

  it("polls: the latest vote of each voter counts, total counts voters, only the creator ends it", () => {
    const poll = ev({
      id: "$p",
      type: "m.poll.start",
      sender: BRUNO,
      content: {
        "m.poll.start": { question: { body: "Jogo?" }, answers: [{ id: "1", body: "A" }, { id: "2", body: "B" }] },
      },
    });
    const vote = (id: string, sender: string, answer: string, ts: number) =>
      ev({ id, sender, ts, type: "m.poll.response", content: { "m.relates_to": { rel_type: "m.reference", event_id: "$p" }, "m.selections": [answer] } });
    const end = (sender: string) =>
      ev({ id: `$end-${sender}`, sender, type: "m.poll.end", content: { "m.relates_to": { rel_type: "m.reference", event_id: "$p" } } });
    const [open] = build([poll, vote("$v1", ME, "1", 2000), vote("$v2", ME, "2", 3000), vote("$v3", CARLA, "9", 2500), end(CARLA)]);
    expect(open!.poll).toEqual({
      question: "Jogo?",
      answers: [
        { id: "1", body: "A", votes: 0 },
        { id: "2", body: "B", votes: 1 },
      ],
      myVote: "2",
      ended: false,
      total: 2,
    });
    expect(build([poll, end(BRUNO)])[0]!.poll!.ended).toBe(true);
  });

  it("deleted messages keep their place without reactions; undecryptable ones say so", () => {
    const items = build([
      ev({ id: "$d", redacted: true, content: {} }),
      ev({ id: "$r", sender: CARLA, content: { body: "x", "m.relates_to": { rel_type: "m.annotation", event_id: "$d", key: "x" } } }),
      ev({ id: "$u", type: "m.room.encrypted", failed: true }),
      ev({ id: "$s", type: "m.room.member" }),
    ]);
    expect(items.map((item) => [item.kind, item.body, item.reactions.length])).toEqual([
      ["deleted", "Mensagem apagada", 0],
      ["undecryptable", "Mensagem cifrada para outro aparelho (abra no celular ou verifique este PC).", 0],
    ]);
  });

  it("a deleted encrypted message shows as deleted; a taken-back encrypted reaction does not", () => {
    // A redaction strips an encrypted event to its bare encrypted type without content.
    const reaction: FakeEvent = {
      id: "$er",
      type: "m.reaction",
      sender: BRUNO,
      content: { "m.relates_to": { rel_type: "m.annotation", event_id: "$m", key: "👍" } },
      wire: { algorithm: "m.megolm.v1.aes-sha2", "m.relates_to": { rel_type: "m.annotation", event_id: "$m", key: "👍" } },
    };
    const events = [text("$m", "oi"), ev({ id: "$ed", type: "m.room.encrypted", redacted: true, content: {} }), ev(reaction)];
    expect(build(events)[0]!.reactions).toHaveLength(1);
    Object.assign(reaction, { type: "m.room.encrypted", content: {}, wire: {}, redacted: true });
    expect(build(events).map((item) => [item.id, item.kind, item.body, item.reactions.length])).toEqual([
      ["$m", "text", "oi", 0],
      ["$ed", "deleted", "Mensagem apagada", 0],
    ]);
  });

  it("the user's own local copies show their send state instead of a tick", () => {
    const mine = (id: string, status: string | null) => ev({ id, sender: ME, status, content: { msgtype: "m.text", body: id } });
    const items = build([mine("$sent", null), mine("~r:1", "sending"), mine("~r:2", "encrypting"), mine("~r:3", "not_sent")]);
    expect(items.map((item) => [item.id, item.receipt, item.sendState])).toEqual([
      ["$sent", "sent", undefined],
      ["~r:1", undefined, "sending"],
      ["~r:2", undefined, "sending"],
      ["~r:3", undefined, "failed"],
    ]);
  });

  it("a sender without a display name shows by the localpart, not by the Matrix id the SDK names them with", () => {
    const r = room([ev({ id: "$m", sender: "@dani:hs", content: { body: "oi" } })]);
    r.getMember = (userId) => ({ userId, name: userId });
    expect(buildItems(r, { me: ME, now: 5000, redact: vi.fn() })[0]!.senderName).toBe("dani");
  });

  it("a msgtype named like an object property is plain text", () => {
    const items = build(["constructor", "toString", "__proto__"].map((msgtype, i) => ev({ id: `$${i}`, content: { msgtype, body: msgtype } })));
    expect(items.map((item) => item.kind)).toEqual(["text", "text", "text"]);
  });

  it("a thread reply shows only as its root's count", () => {
    const items = build([
      text("$root", "raiz"),
      ev({ id: "$t", content: { body: "no fio", "m.relates_to": { rel_type: "m.thread", event_id: "$root" } } }),
    ]);
    expect(items.map((item) => [item.id, item.threadCount])).toEqual([["$root", 1]]);
  });

  it("replies strip the fallback and quote the answered message, or say it is gone", () => {
    const reply = (id: string, target: string) =>
      ev({
        id,
        sender: ME,
        content: { body: "> <@bruno:hs> oi\n> tudo\n\nresposta", "m.relates_to": { "m.in_reply_to": { event_id: target } } },
      });
    const items = build([text("$m", "oi\ntudo"), reply("$a", "$m"), reply("$b", "$gone")]);
    expect(items[1]).toMatchObject({ body: "resposta", replyTo: { eventId: "$m", senderName: "Bruno", body: "oi\ntudo" } });
    expect(items[2]!.replyTo).toEqual({ eventId: "$gone", senderName: "Mensagem", body: "Mensagem anterior" });
  });

  it("the relation on the wire counts for an encrypted event", () => {
    const items = build([
      text("$m", "oi"),
      ev({ id: "$e", content: { body: "* novo", "m.new_content": { body: "novo" } }, wire: { "m.relates_to": { rel_type: "m.replace", event_id: "$m" } } }),
    ]);
    expect(items.map((item) => item.body)).toEqual(["novo"]);
  });

  it("expired messages vanish for every reader; only the sender redacts, once per page life", () => {
    const redact = vi.fn();
    const events = [
      ev({ id: "$mine", sender: ME, content: { body: "some", "io.mirevalta.expires_ts": 4000 } }),
      ev({ id: "$theirs", content: { body: "some", "io.mirevalta.expires_ts": 4000 } }),
      ev({ id: "$later", content: { body: "fica", "io.mirevalta.expires_ts": 9000 } }),
      ev({ id: "$text", content: { body: "texto", "io.mirevalta.expires_ts": "1" } }),
    ];
    const first = build(events, {}, 5000, redact);
    build(events, {}, 6000, redact);
    expect(first.map((item) => [item.id, item.expiresAt])).toEqual([
      ["$later", 9000],
      ["$text", undefined],
    ]);
    expect(redact.mock.calls).toEqual([["$mine"]]);
  });

  it("media, stickers, locations, notices and unknown msgtypes", () => {
    const items = build([
      ev({ id: "$i", content: { msgtype: "m.image", body: "a.png", url: "mxc://hs/a", info: { mimetype: "image/png", size: 10, w: 2, h: "3" } } }),
      ev({ id: "$s", type: "m.sticker", content: { body: "s", url: "mxc://hs/s" } }),
      ev({ id: "$l", content: { msgtype: "m.location", body: "aqui", geo_uri: "geo:1,2" } }),
      ev({ id: "$n", content: { msgtype: "m.notice", body: "aviso" } }),
      ev({ id: "$x", content: { msgtype: "m.weird", body: 7 } }),
    ]);
    expect(items.map((item) => item.kind)).toEqual(["image", "sticker", "location", "notice", "text"]);
    expect(items[0]!.media).toEqual({ url: "mxc://hs/a", file: null, mimetype: "image/png", size: 10, w: 2 });
    expect(items[1]!.media!.mimetype).toBe("application/octet-stream");
    expect(items[2]!.geo).toBe("geo:1,2");
    expect(items[4]!.body).toBe("");
  });

  it.each([
    ["a direct chat whose peer has read", [ME, BRUNO], { [BRUNO]: ["$m"] }, "read"],
    ["a room whose only other member is the bot", [ME, BOT], { [BOT]: ["$m"] }, "sent"],
    ["a group where one of two has read", [ME, BRUNO, CARLA], { [CARLA]: ["$m"] }, "partial"],
  ])("read ticks: %s", (_name, members, read, receipt) => {
    const [item] = build([ev({ id: "$m", sender: ME, content: { body: "oi" } })], { members, read });
    expect(item!.receipt).toBe(receipt);
  });

  it("mentionsMe only when the user's id is in the user_ids list", () => {
    const items = build([
      ev({ id: "$a", content: { body: "@ana", "m.mentions": { user_ids: [ME] } } }),
      ev({ id: "$b", content: { body: "@ana", "m.mentions": { user_ids: ME } } }),
    ]);
    expect(items.map((item) => item.mentionsMe)).toEqual([true, false]);
  });
});

describe("firstUnreadIn", () => {
  const at = (id: string, ts: number, sender = BRUNO) => ev({ id, ts, sender, content: { msgtype: "m.text", body: id } });
  const loaded = [at("$a", 100), at("$b", 200, ME), at("$c", 300), at("$d", 400)];
  it.each([
    ["the read event loaded: the next message of someone else", { eventId: "$a", ts: 150 }, "$c"],
    ["after a gap the read event is gone: what came after the receipt's time", { eventId: "$gone", ts: 250 }, "$c"],
    ["read after everything loaded: nothing", { eventId: "$gone", ts: 500 }, null],
  ])("%s", (_case, readUpTo, expected) => {
    const r = room(loaded, { readUpTo });
    expect(firstUnreadIn(r, ME, buildItems(r, { me: ME, now: 5000, redact: vi.fn() }))).toBe(expected);
  });
});

describe("roomEvents", () => {
  it("gathers the earlier timelines a page back joined, oldest first", () => {
    const older = { getEvents: () => [text("$1", "antes"), text("$2", "rajada 1")], getNeighbouringTimeline: () => null };
    const live = { getEvents: () => [text("$3", "rajada 2")], getNeighbouringTimeline: () => older };
    const r = { ...room([]), getLiveTimeline: () => live };
    expect(roomEvents(r).map((e) => e.getId())).toEqual(["$1", "$2", "$3"]);
    expect(buildItems(r, { me: ME, now: 5000, redact: vi.fn() }).map((item) => item.body)).toEqual(["antes", "rajada 1", "rajada 2"]);
  });
});

describe("stripReplyFallback", () => {
  it.each([
    ["no quote", "oi", "oi"],
    ["quote then text", "> <@b:hs> a\n> b\n\ntexto", "texto"],
    ["only a quote", "> a", ""],
    ["a quote sign later stays", "a\n> b", "a\n> b"],
  ])("%s", (_name, input, output) => {
    expect(stripReplyFallback(input)).toBe(output);
  });
});
