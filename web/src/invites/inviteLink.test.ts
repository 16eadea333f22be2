import { describe, expect, it } from "vitest";
import { callResult, filterCandidates } from "./VoiceInviteDialog";
import { expiryText, parseInviteLink } from "./inviteLink";

const CODE16 = "abcdEFGH1234_-xy";
const HTTPS = "https://service.example";

describe("invite links", () => {
  it.each([
    ["mirevalta://join/abc", HTTPS, null],
    [`mirevalta://join/${CODE16}`, HTTPS, CODE16],
    [`mirevalta://join/${CODE16}/`, HTTPS, CODE16],
    [`mirevalta://join/${CODE16}?x=1`, HTTPS, CODE16],
    [`mirevalta://join/${"a".repeat(70)}`, HTTPS, "a".repeat(64)],
    [`${HTTPS}/api/join/${CODE16}`, HTTPS, CODE16],
    [`${HTTPS}/api/join/${CODE16}`, "https://other.example", null],
    [`http://127.0.0.1:8787/api/join/${CODE16}`, "http://127.0.0.1:8787", null],
    [` mirevalta://join/${CODE16}`, HTTPS, null],
    [`mirevalta://open/${CODE16}`, HTTPS, null],
    [`https://evil.example/?u=mirevalta://join/${CODE16}`, HTTPS, null],
  ])("%s (service %s) gives %s", (text, origin, code) => {
    expect(parseInviteLink(text, origin)).toBe(code);
  });

  it.each([
    [47.6 * 3600_000, "expira em 2 dias"],
    [30 * 60_000, "expira em 1 h"],
    [-5 * 3600_000, "expira em 0 h"],
    [5 * 86400_000, "expira em 5 dias"],
  ])("an invite %i ms from now reads %s", (offset, text) => {
    const now = Date.parse("2026-12-16T12:00:00Z");
    expect(expiryText(new Date(now + offset).toISOString(), now)).toBe(text);
  });
});

describe("calls to the voice room", () => {
  it.each([
    [1, 1, "Chamado enviado para 1 pessoa", "1 desligou os chamados deste squad."],
    [3, 0, "Chamado enviado para 3 pessoas", "Eles recebem um aviso com o botão Entrar."],
    [0, 2, "Ninguém foi chamado", "2 desligou os chamados deste squad."],
  ])("%i called, %i skipped", (invited, skipped, title, body) => {
    expect(callResult(invited, skipped)).toEqual({ title, body });
  });

  it("filters by display name in lower case or by user name", () => {
    const people = [
      { id: "1", username: "bruno", display_name: "Bruno Costa", avatar_url: null, online: true, member: true },
      { id: "2", username: "carla", display_name: "ÉRICA", avatar_url: null, online: false, member: false },
    ];
    expect(filterCandidates(people, "cos").map((p) => p.id)).toEqual(["1"]);
    expect(filterCandidates(people, "éri").map((p) => p.id)).toEqual(["2"]);
    expect(filterCandidates(people, "carl").map((p) => p.id)).toEqual(["2"]);
    expect(filterCandidates(people, "  ").length).toBe(2);
    expect(filterCandidates(people, "zz")).toEqual([]);
  });
});
