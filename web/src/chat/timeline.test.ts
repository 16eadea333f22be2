import { describe, expect, it } from "vitest";
import type { ChatItem } from "./model";
import {
  canDeleteSelection,
  galleryItems,
  groupedWith,
  isNewForNotice,
  mapLink,
  olderStep,
  pollPercent,
  readChats,
  rowActions,
  savedText,
  shownItems,
  splitChats,
  statusLine,
  timelineRows,
  type ChatRecord,
} from "./timeline";

const base = new Date(2026, 11, 16, 12, 0, 0).getTime();
const MIN = 60000;

function item(id: string, fields: Partial<ChatItem> = {}): ChatItem {
  return {
    id,
    sender: "@b:hs",
    senderName: "Bruno",
    ts: base,
    mine: false,
    reactions: [],
    threadCount: 0,
    mentionsMe: false,
    kind: "text",
    body: id,
    ...fields,
  };
}

describe("grouping", () => {
  it.each([
    ["same sender 4 minutes later", {}, { ts: base + 4 * MIN }, true],
    ["same sender 6 minutes later", {}, { ts: base + 6 * MIN }, false],
    ["another sender", {}, { ts: base + MIN, sender: "@c:hs" }, false],
    ["a reply", {}, { ts: base + MIN, replyTo: { eventId: "$a", senderName: "B", body: "x" } }, false],
    ["after a notice", { kind: "notice" as const }, { ts: base + MIN }, false],
  ])("%s", (_name, first, second, grouped) => {
    expect(groupedWith(item("a", first), item("b", second))).toBe(grouped);
  });

  it("midnight breaks a group and puts a day divider, even 2 minutes apart", () => {
    const late = new Date(2026, 11, 15, 23, 59).getTime();
    const rows = timelineRows([item("a", { ts: late }), item("b", { ts: late + 2 * MIN })], null, false, base);
    expect(rows.map((r) => [r.day, r.grouped])).toEqual([
      ["Ontem", false],
      ["Hoje", false],
    ]);
  });
});

describe("rows", () => {
  const list = [item("a"), item("b", { ts: base + MIN }), item("c", { ts: base + 2 * MIN })];

  it("the unread divider stands before the first unread item, never while searching", () => {
    expect(timelineRows(list, "b", false, base).map((r) => r.unreadDivider)).toEqual([false, true, false]);
    expect(timelineRows(list, "b", true, base).some((r) => r.unreadDivider)).toBe(false);
  });

  it("an older day is named with its date", () => {
    const rows = timelineRows([item("a", { ts: new Date(2026, 2, 5, 10).getTime() })], null, false, base);
    expect(rows[0]!.day).toBe("5 de março de 2026");
  });

  it("search keeps every match of the plain body, case-folded, without paging", () => {
    const many = Array.from({ length: 300 }, (_, i) => item(`m${i}`, { body: i % 2 ? "**Partida** às 20h" : "outra" }));
    expect(shownItems(many, "PARTIDA", 120)).toHaveLength(150);
    expect(shownItems(many, null, 120).map((i) => i.id)[0]).toBe("m180");
    // A search just opened, still empty, shows everything loaded, not one page.
    expect(shownItems(many, "", 120)).toHaveLength(300);
  });

  it.each([
    ["a picture without a caption", { kind: "image", body: "", media: { url: "mxc://a", file: null, mimetype: "image/png" } }, "Mídia"],
    ["a file keeps its name", { kind: "file", body: "mapa.pdf", media: { url: "mxc://a", file: null, mimetype: "application/pdf" } }, "mapa.pdf"],
    ["a text keeps its body", { body: "oi" }, "oi"],
  ] as const)("saved text of %s", (_name, fields, saved) => {
    expect(savedText(item("x", fields as Partial<ChatItem>))).toBe(saved);
  });

  it("older messages: reveal what is loaded first, then ask the homeserver", () => {
    expect([olderStep(300, 120), olderStep(300, 240), olderStep(300, 360)]).toEqual(["reveal", "reveal", "fetch"]);
  });
});

describe("row actions", () => {
  it.each([
    ["own text", { mine: true }, ["react", "reply", "edit", "pin", "forward", "copy", "save", "select", "delete"]],
    ["someone's text", {}, ["react", "reply", "pin", "forward", "copy", "save", "select"]],
    ["own picture", { mine: true, kind: "image" as const }, ["react", "reply", "pin", "forward", "save", "select", "delete"]],
    ["deleted", { mine: true, kind: "deleted" as const }, []],
    ["undecryptable", { kind: "undecryptable" as const }, []],
  ])("%s", (_name, fields, actions) => {
    expect(rowActions(item("x", fields))).toEqual(actions);
  });

  it("deleting a selection needs every selected item to be mine", () => {
    expect(canDeleteSelection([item("a", { mine: true }), item("b", { mine: true })])).toBe(true);
    expect(canDeleteSelection([item("a", { mine: true }), item("b")])).toBe(false);
    expect(canDeleteSelection([])).toBe(false);
  });
});

describe("header and contents", () => {
  const chat = (kind: string): ChatRecord => ({ id: "c", kind, name: "N", avatar_url: null, member_count: 5, unread: 0, matrix_room_id: "!r" });
  it.each([
    ["direct", [], "Conversa privada"],
    ["direct", ["Bruno"], "digitando"],
    ["squad", [], "5 membros"],
    ["squad", ["Bruno"], "Bruno está digitando"],
    ["squad", ["Bruno", "Carla", "Davi"], "Bruno, Carla estão digitando"],
  ])("%s with %j typing", (kind, typing, line) => {
    expect(statusLine(chat(kind), typing)).toBe(line);
  });

  it("a poll without votes is at 0 percent", () => {
    expect([pollPercent(0, 0), pollPercent(1, 3), pollPercent(2, 3)]).toEqual([0, 33, 67]);
  });

  it("a location opens a map at zoom 16 with its coordinates encoded; no coordinates, no link", () => {
    expect(mapLink("geo:-23.5,-46.6;u=35")).toBe("https://www.openstreetmap.org/?mlat=-23.5&mlon=-46.6#map=16/-23.5/-46.6");
    expect(mapLink("geo:1&x=2,3")).toContain("mlat=1%26x%3D2");
    expect(mapLink("geo:")).toBeNull();
  });
});

describe("chat list and gallery", () => {
  it("reads the service's chats and splits them by kind under a case-folded query", () => {
    const chats = readChats({
      chats: [
        { id: 1, kind: "direct", name: "Ágata", unread: 2, matrix_room_id: "!a" },
        { id: "s", kind: "squad", name: "Squad Ágil", member_count: 4, matrix_room_id: null },
        { kind: "direct", name: "sem id" },
        null,
      ],
    });
    expect(chats.map((c) => c.id)).toEqual(["1", "s"]);
    const { direct, squad } = splitChats(chats, "ÁG");
    expect([direct.map((c) => c.name), squad.map((c) => c.name)]).toEqual([["Ágata"], ["Squad Ágil"]]);
    expect(splitChats(chats, "zz")).toEqual({ direct: [], squad: [] });
  });

  it("shows media newest first; stickers only under everything", () => {
    const media = { url: "mxc://hs/x", file: null, mimetype: "image/png" };
    const list = [
      item("img", { kind: "image", media }),
      item("txt"),
      item("stk", { kind: "sticker", media }),
      item("doc", { kind: "file", media }),
      item("mp3", { kind: "audio", media }),
      item("vid", { kind: "video", media }),
    ];
    const ids = (filter: Parameters<typeof galleryItems>[1]) => galleryItems(list, filter).map((i) => i.id);
    expect(ids("all")).toEqual(["vid", "mp3", "doc", "stk", "img"]);
    expect(ids("visual")).toEqual(["vid", "img"]);
    expect(ids("files")).toEqual(["doc"]);
    expect(ids("audio")).toEqual(["mp3"]);
  });
});

describe("desktop notices of other rooms", () => {
  const item = (id: string, fields: Partial<ChatItem> = {}) =>
    ({ id, sender: "@bruno:hs", senderName: "Bruno", ts: 2000, mine: false, reactions: [], threadCount: 0, mentionsMe: false, kind: "text", body: "oi", ...fields }) as ChatItem;

  it("a new message notifies once; the read receipts and updates after it do not", () => {
    const notified = new Map<string, string>();
    const updates = [item("$1"), item("$1"), item("$1"), item("$2", { ts: 3000 }), item("$2", { ts: 3000 })];
    expect(updates.map((last) => isNewForNotice("!r", last, 1000, notified))).toEqual([true, false, false, true, false]);
    expect(isNewForNotice("!other", item("$1"), 1000, notified)).toBe(true);
  });

  it.each([
    ["the user's own message", item("$1", { mine: true })],
    ["a message from before the view opened", item("$1", { ts: 500 })],
    ["a local copy still on its way", item("$1", { sendState: "sending" })],
    ["an empty room", undefined],
  ])("%s does not notify", (_name, last) => {
    expect(isNewForNotice("!r", last, 1000, new Map())).toBe(false);
  });
});
