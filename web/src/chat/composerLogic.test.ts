import { describe, expect, it } from "vitest";
import type { ChatItem } from "./model";
import {
  completeMention,
  lastOwnText,
  mentionQuery,
  mentionSuggestions,
  mentionedIds,
  mentionsRoom,
  planFiles,
  pollToSend,
  scheduleTime,
  scheduledBar,
  shortcutMarker,
  wrapSelection,
} from "./composerLogic";

const members = [
  { userId: "@ana:hs", name: "Ana Lima" },
  { userId: "@bruno:hs", name: "Bruno" },
  { userId: "@bru:hs", name: "Bru" },
];

describe("mentions", () => {
  it.each([
    ["oi @bru", "bru"],
    ["oi @", ""],
    ["oi @Ana L", "Ana L"],
    ["oi @bru!", null],
    ["sem arroba", null],
    [`@${"a".repeat(21)}`, null],
  ])("%j → %j", (text, query) => {
    expect(mentionQuery(text)).toBe(query);
  });

  it("suggests members whose name holds the query, at most six", () => {
    expect(mentionSuggestions(members, "BRU").map((m) => m.name)).toEqual(["Bruno", "Bru"]);
    const many = Array.from({ length: 9 }, (_, i) => ({ userId: `@u${i}`, name: `Jogador ${i}` }));
    expect(mentionSuggestions(many, "jog")).toHaveLength(6);
    expect(mentionSuggestions(members, null)).toEqual([]);
  });

  it("completing leaves @name and a space; only an exact @name mentions", () => {
    const text = completeMention("valeu @an", "Ana Lima");
    expect(text).toBe("valeu @Ana Lima ");
    expect(mentionedIds(text, members)).toEqual(["@ana:hs"]);
    expect(mentionedIds("valeu @Ana", members)).toEqual([]);
  });

  it.each([
    ["@ALL, bora", true],
    ["@todos", true],
    ["@Everyone agora", true],
    ["@allan", false],
    ["email all@x", false],
  ])("room-wide mention in %j: %s", (text, room) => {
    expect(mentionsRoom(text)).toBe(room);
  });
});

describe("markup shortcuts", () => {
  it.each([
    ["b", false, false, "**"],
    ["I", false, false, "*"],
    ["e", false, false, "`"],
    ["x", true, false, "~~"],
    ["H", true, false, "||"],
    ["b", true, false, null],
    ["x", false, false, null],
    ["b", false, true, null],
  ])("Ctrl+%s shift=%s alt=%s → %j", (key, shift, alt, marker) => {
    expect(shortcutMarker(key, true, shift, alt)).toBe(marker);
  });

  it("wraps the selection, or the word texto, and selects the wrapped part", () => {
    expect(wrapSelection("oi mundo", 3, 8, "**")).toEqual({ text: "oi **mundo**", start: 5, end: 10 });
    const empty = wrapSelection("oi ", 3, 3, "**");
    expect(empty).toEqual({ text: "oi **texto**", start: 5, end: 10 });
    expect(empty.text.slice(empty.start, empty.end)).toBe("texto");
  });
});

describe("what goes out", () => {
  it("arrow up edits the last own text, not a picture or someone else's", () => {
    const list = [
      { id: "1", mine: true, kind: "text" },
      { id: "2", mine: false, kind: "text" },
      { id: "3", mine: true, kind: "image" },
    ] as ChatItem[];
    expect(lastOwnText(list)?.id).toBe("1");
    expect(lastOwnText([])).toBeNull();
  });

  it("a file over 100 MB is skipped with its name; the others go in order", () => {
    const file = (name: string, size: number) => Object.defineProperty(new File(["x"], name), "size", { value: size });
    const plan = planFiles([file("a.png", 10), file("b.mkv", 150 * 1024 * 1024), file("c.txt", 104857600)]);
    expect(plan.map((p) => [p.file.name, p.skip])).toEqual([
      ["a.png", null],
      ["b.mkv", "b.mkv: o limite é 100 MB."],
      ["c.txt", null],
    ]);
  });

  it("a schedule 40 s ahead is accepted, 20 s ahead or no date is refused", () => {
    const now = new Date(2026, 11, 16, 12, 0, 0).getTime();
    expect(scheduleTime("2026-12-16T12:00:40", now)).toBe(now + 40000);
    expect(scheduleTime("2026-12-16T12:00:20", now)).toBeNull();
    expect(scheduleTime("", now)).toBeNull();
  });

  it("the scheduled bar counts and names the earliest", () => {
    const at = (sendAt: number) => ({ id: String(sendAt), chatId: "c", chatName: "C", roomId: "!r", body: "x", mentions: [], sendAt, attempts: 0 });
    const later = new Date(2026, 11, 20, 9, 5).getTime();
    const sooner = new Date(2026, 11, 18, 7, 3).getTime();
    expect(scheduledBar([at(later), at(sooner)])).toMatch(/^2 mensagens agendadas · próxima 18\/12,? 07:03$/);
    expect(scheduledBar([at(later)])).toMatch(/^1 mensagem agendada · /);
    expect(scheduledBar([])).toBeNull();
  });

  it("a poll needs a question and two non-blank options, trimmed", () => {
    expect(pollToSend("  Qual mapa? ", [" Dust ", "", "Mirage"])).toEqual({ question: "Qual mapa?", answers: ["Dust", "Mirage"] });
    expect(pollToSend("Qual?", ["Dust", "  "])).toBeNull();
    expect(pollToSend(" ", ["a", "b"])).toBeNull();
  });
});
