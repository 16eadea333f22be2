import { describe, expect, it } from "vitest";
import { parseMarkup } from "./markup";
import { widenMentions } from "./mentionNames";

const NAMES = ["Ana", "Ana Lima", "Bruno Costa", "carla"];
const chips = (text: string) =>
  JSON.stringify(widenMentions(parseMarkup(text), NAMES)).match(/"mention","text":"[^"]*"/g)?.map((m) => m.slice(18, -1)) ?? [];

describe("a mention's chip holds the member's whole name", () => {
  it.each([
    ["a completed mention with a space in the name", "@Ana Lima oi", ["@Ana Lima"]],
    ["the longest name that the words spell", "oi @Ana Lima!", ["@Ana Lima"]],
    ["a one-word name that is also a prefix", "@Ana, tudo bem?", ["@Ana"]],
    ["words that only begin a name stay text", "@Ana Limão", ["@Ana"]],
    ["a name cut short stays text", "@Bruno Cos", ["@Bruno"]],
    ["a name inside bold", "**@Bruno Costa** chegou", ["@Bruno Costa"]],
    ["two mentions", "@Bruno Costa e @Ana Lima", ["@Bruno Costa", "@Ana Lima"]],
    ["no member of that name", "@Davi Rocha", ["@Davi"]],
  ])("%s", (_case, text, expected) => {
    expect(chips(text)).toEqual(expected);
  });

  it("keeps the text after the name", () => {
    expect(widenMentions(parseMarkup("@Ana Lima, oi"), NAMES)).toEqual([
      { type: "mention", text: "@Ana Lima" },
      { type: "text", text: ", oi" },
    ]);
  });
});
