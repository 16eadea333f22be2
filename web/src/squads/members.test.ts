import { describe, expect, it } from "vitest";
import { readActivity } from "../presence/presets";
import { memberQuery } from "./AddMemberDialog";
import { channelSlug } from "./ChannelDialog";
import { colourMap, groupMembers, memberLine } from "./members";
import { readMember } from "./types";

const m = (id: string, extra: Record<string, unknown> = {}) => readMember({ id, username: id, ...extra })!;

describe("member list", () => {
  it("groups in voice (also when offline), online and offline; empty groups other than online are left out", () => {
    const members = [m("a", { online: true }), m("b", { online: false }), m("c", { online: true }), m("d")];
    const groups = groupMembers(members, new Set(["b"]));
    expect(groups.map((g) => [g.title, g.members.map((x) => x.id)])).toEqual([
      ["Na voz — 1", ["b"]],
      ["Online — 2", ["a", "c"]],
      ["Offline — 1", ["d"]],
    ]);
    expect(groupMembers([m("x")], new Set()).map((g) => g.title)).toEqual(["Online — 0", "Offline — 1"]);
  });

  it("an online member in a game shows the game instead of the roles; offline ones show roles or \"você\"", () => {
    const roles = [
      { id: "r1", name: "Capitão", color: "#f00" },
      { id: "r2", name: "Suporte", color: null },
      { id: "r3", name: "Sniper", color: "#0f0" },
    ];
    const playing = readActivity({ user: { id: "a" }, online: true, game: { title: "CS2" } })!;
    const justOnline = readActivity({ user: { id: "a" }, online: true })!;
    expect(memberLine(m("a", { online: true, roles }), playing, false, "me")).toEqual({ kind: "activity", text: "Jogando CS2" });
    expect(memberLine(m("a", { online: false, roles }), playing, false, "me")).toMatchObject({
      kind: "roles",
      text: "Capitão, Suporte, Sniper",
      colours: ["#f00", "var(--muted)"],
    });
    expect(memberLine(m("a", { online: true }), justOnline, false, "me")).toEqual({ kind: "none" });
    expect(memberLine(m("me", { online: true }), justOnline, false, "me")).toEqual({ kind: "you" });
    expect(memberLine(m("a", { online: false }), playing, true, "me")).toEqual({ kind: "activity", text: "Jogando CS2" });
  });

  it("colour: first role, else the name colour; only members with a messaging id enter the map", () => {
    const map = colourMap([
      m("a", { matrix_id: "@a:x", roles: [{ id: "r", name: "R", color: "#123" }], name_color: "#999" }),
      m("b", { matrix_id: "@b:x", name_color: "#456" }),
      m("c", { name_color: "#789" }),
      m("d", { matrix_id: "@d:x" }),
    ]);
    expect(map).toEqual({ "@a:x": "#123", "@b:x": "#456" });
  });
});

describe("dialog texts", () => {
  it.each([
    ["  Ranked  Duo ", "ranked-duo"],
    ["ÁGUA Fria", "água-fria"],
    ["off\ttopic\n", "off-topic"],
  ])("slug of %j is %s", (name, slug) => {
    expect(channelSlug(name)).toBe(slug);
  });

  it.each([
    ["@ana", "ana"],
    [" @b ", null],
    ["bo", "bo"],
    ["@@x", "@x"],
  ])("search text %j → %j", (text, q) => {
    expect(memberQuery(text)).toBe(q);
  });
});
