import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { onToasts, resetToastsForTests, type Toast } from "../notices/toast";
import { installFetch, json } from "../test/fakeFetch";
import { openInvite } from "./openInvite";

const CODE = "abcdEFGH1234_-xy";
let toasts: readonly Toast[] = [];

function serve(info: Response, join: Response = json(200, {})) {
  const paths: string[] = [];
  installFetch(
    Array(20).fill((url: string, init: RequestInit) => {
      const path = new URL(url).pathname.replace(/^\/api/, "");
      paths.push(`${init.method ?? "GET"} ${path}`);
      if (path === `/invites/${CODE}`) return info;
      if (path === `/invites/${CODE}/join`) return join;
      return json(200, { squads: [] });
    }),
  );
  return paths;
}

describe("openInvite", () => {
  beforeEach(() => {
    resetToastsForTests();
    onToasts((t) => (toasts = t));
  });
  afterEach(() => resetToastsForTests());

  it("an invite to a squad the user is in opens it without a toast", async () => {
    const opened: string[] = [];
    const paths = serve(json(200, { already_member: true, valid: true, squad: { id: "sq-1", name: "Time", member_count: 3 } }));
    await openInvite(CODE, { openSquad: (id) => opened.push(id) });
    expect(opened).toEqual(["sq-1"]);
    expect(toasts).toEqual([]);
    expect(paths).toContain("GET /squads");
  });

  it("a valid invite asks first; joining posts, reloads the squads and opens the squad", async () => {
    const opened: string[] = [];
    const paths = serve(json(200, { already_member: false, valid: true, squad: { id: "sq-2", name: "Time", member_count: 1 } }));
    await openInvite(CODE, { openSquad: (id) => opened.push(id) });
    expect(toasts.map((t) => [t.kind, t.title, t.body])).toEqual([["invite", "Convite para Time", "1 pessoa no squad."]]);
    expect(paths.some((p) => p.startsWith("POST"))).toBe(false);
    toasts[0]!.actions!.find((a) => a.label === "Entrar no squad")!.run();
    await new Promise((r) => setTimeout(r, 20));
    expect(paths).toContain(`POST /invites/${CODE}/join`);
    expect(opened).toEqual(["sq-2"]);
  });

  it.each([
    ["an invalid invite with a reason", json(200, { valid: false, reason: "Expirou.", squad: {} }), "Expirou."],
    ["an invalid invite without one", json(200, { valid: false, squad: {} }), "Este convite não vale mais."],
    ["a refusal of the service", json(404, { error: "Convite não encontrado." }), "Convite não encontrado."],
  ])("%s shows an error toast", async (_n, info, title) => {
    serve(info);
    await openInvite(CODE, { openSquad: () => {} });
    expect(toasts.map((t) => [t.kind, t.title])).toEqual([["error", title]]);
  });
});
