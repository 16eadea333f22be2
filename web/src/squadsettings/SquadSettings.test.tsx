import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { installFetch, json } from "../test/fakeFetch";
import { auditLine, canRemove, deleteConfirmed } from "./rules";
import { SquadSettings } from "./SquadSettings";

type Call = { path: string; method: string; body: unknown };

function service(myRole: string, extra: (path: string, method: string) => Response | undefined = () => undefined) {
  const calls: Call[] = [];
  const handler = (url: string, init: RequestInit) => {
    const path = new URL(url).pathname.replace(/^\/api/, "");
    const method = init.method ?? "GET";
    calls.push({ path, method, body: init.body ? JSON.parse(String(init.body)) : undefined });
    const planned = extra(path, method);
    if (planned) return planned;
    if (path === "/squads/sq-1/settings" && method === "GET") {
      return json(200, {
        squad: { name: "Time", description: null, avatar_url: null, member_count: 4, created_at: "2026-01-10T12:00:00Z", permissions: { invite: "MEMBER" } },
        my_role: myRole,
        roles: [],
        invites: [],
        prefs: { muted: false, bip: true, voiceInvites: true },
        audit: [],
      });
    }
    if (path === "/squads/sq-1/members") {
      const m = (id: string, name: string, role: string) => ({ id, username: id, display_name: name, role, online: false, roles: [] });
      return json(200, { members: [m("me", "Eu", myRole), m("o", "Olga", myRole === "OWNER" ? "ADMIN" : "OWNER"), m("a", "Adão", "ADMIN"), m("p", "Pedro", "MEMBER")] });
    }
    return json(200, {});
  };
  installFetch(Array(100).fill(handler));
  return calls;
}

function open(extra: Partial<Parameters<typeof SquadSettings>[0]> = {}) {
  const events: string[] = [];
  render(
    <SquadSettings
      squadId="sq-1"
      ownId="me"
      onClose={() => events.push("close")}
      onChanged={() => events.push("changed")}
      onLeft={() => events.push("left")}
      confirm={() => true}
      {...extra}
    />,
  );
  return events;
}

const sectionLabels = () => within(screen.getByRole("navigation", { name: "Seções" })).getAllByRole("button").map((b) => b.textContent);

describe("squad settings by level", () => {
  it("a member sees four sections, read-only fields and no removal", async () => {
    service("MEMBER");
    open();
    await screen.findByText("Só o dono ou admins editam essas informações.");
    expect(sectionLabels()).toEqual(["Visão geral", "Membros", "Minhas notificações", "Sair do squad"]);
    expect(screen.getByText("janeiro de 2026").parentElement!.textContent).toBe("criado em janeiro de 2026");
    expect((screen.getByLabelText("Nome do squad") as HTMLInputElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Membros" }));
    await screen.findByText("Membros · 4");
    expect(screen.queryByRole("button", { name: "Remover" })).toBeNull();
    expect(screen.queryByRole("combobox", { name: /Nível de/ })).toBeNull();
  });

  it("an admin removes only plain members and sets no levels; a removal is confirmed, sent and re-read", async () => {
    const calls = service("ADMIN");
    const events = open();
    await screen.findByRole("button", { name: "Salvar alterações" });
    expect(sectionLabels()).toEqual(["Visão geral", "Cargos e permissões", "Membros", "Convites", "Minhas notificações", "Registro de auditoria", "Sair do squad"]);
    fireEvent.click(screen.getByRole("button", { name: "Membros" }));
    await screen.findByText("Membros · 4");
    for (const name of ["Eu (você)", "Olga", "Adão"]) {
      const row = screen.getByRole("listitem", { name: name.replace(" (você)", "") });
      expect(within(row).queryByRole("button", { name: "Remover" })).toBeNull();
    }
    expect(screen.queryByRole("combobox", { name: /Nível de/ })).toBeNull();
    fireEvent.click(within(screen.getByRole("listitem", { name: "Pedro" })).getByRole("button", { name: "Remover" }));
    await waitFor(() => expect(calls.some((c) => c.method === "DELETE" && c.path === "/squads/sq-1/members/p")).toBe(true));
    await waitFor(() => expect(events).toContain("changed"));
    expect(calls.filter((c) => c.path === "/squads/sq-1/settings" && c.method === "GET").length).toBe(2);
  });

  it("the owner sets levels of others, and the name check guards deleting the squad", async () => {
    const calls = service("OWNER");
    const answers = ["time", "Time "];
    const events = open({ prompt: () => answers.shift() ?? null });
    await screen.findByRole("button", { name: "Salvar alterações" });
    fireEvent.click(screen.getByRole("button", { name: "Membros" }));
    await screen.findByText("Membros · 4");
    expect(screen.queryByRole("combobox", { name: "Nível de Eu" })).toBeNull();
    fireEvent.change(screen.getByRole("combobox", { name: "Nível de Pedro" }), { target: { value: "ADMIN" } });
    await waitFor(() => expect(calls.some((c) => c.method === "PATCH" && c.path === "/squads/sq-1/members/p")).toBe(true));
    expect(calls.find((c) => c.method === "PATCH")!.body).toEqual({ role: "ADMIN" });

    fireEvent.click(screen.getByRole("button", { name: "Apagar ou transferir" }));
    fireEvent.click(screen.getByRole("button", { name: "Apagar squad" }));
    expect(calls.some((c) => c.method === "DELETE" && c.path === "/squads/sq-1")).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "Apagar squad" }));
    await waitFor(() => expect(events).toContain("left"));
    expect(calls.some((c) => c.method === "DELETE" && c.path === "/squads/sq-1")).toBe(true);
  });

  it("a failed load keeps the loading line", async () => {
    service("OWNER", (path) => (path === "/squads/sq-1/settings" ? json(500, { error: "Falhou." }) : undefined));
    open();
    await screen.findByText("Carregando configurações…");
    await new Promise((r) => setTimeout(r, 50));
    expect(screen.getByText("Carregando configurações…")).toBeTruthy();
  });
});

describe("settings rules", () => {
  it.each([
    ["OWNER", "ADMIN", true],
    ["OWNER", "MEMBER", true],
    ["OWNER", "OWNER", false],
    ["ADMIN", "MEMBER", true],
    ["ADMIN", "ADMIN", false],
    ["ADMIN", "OWNER", false],
    ["MEMBER", "MEMBER", false],
  ] as const)("%s removes a %s: %s", (mine, theirs, can) => {
    expect(canRemove(mine, "me", { id: "x", role: theirs })).toBe(can);
    expect(canRemove(mine, "me", { id: "me", role: theirs })).toBe(false);
  });

  it.each([
    ["Time ", true],
    ["Time", true],
    ["time", false],
    ["", false],
    [null, null],
  ])("the delete prompt answered %j gives %j", (answer, result) => {
    expect(deleteConfirmed(answer, "Time")).toBe(result);
  });

  it("reads audit entries with unknown actions, role lists and names", () => {
    const base = { id: "1", created_at: "", target_name: null };
    expect(auditLine({ ...base, actor_name: null, action: "x.new", detail: {} })).toEqual({ actor: "Alguém", action: "x.new", target: null, extra: "" });
    for (const name of ["constructor", "toString", "__proto__"]) expect(auditLine({ ...base, actor_name: "Ana", action: name, detail: {} }).action).toBe(name);
    expect(auditLine({ ...base, actor_name: "Ana", action: "member.roles", target_name: "Bruno", detail: { roles: [] } }).extra).toBe(" · sem cargos");
    expect(auditLine({ ...base, actor_name: "Ana", action: "role.create", detail: { roles: ["A", "B"], name: "C" } })).toEqual({ actor: "Ana", action: "criou um cargo", target: null, extra: " · A, B · C" });
  });
});

describe("Escape over the squad settings", () => {
  it("closes the topmost layer only: first the dialog opened over the settings, then the settings", async () => {
    service("ADMIN");
    const events = open();
    await screen.findByRole("button", { name: "Salvar alterações" });
    fireEvent.click(screen.getByRole("button", { name: "Convites" }));
    fireEvent.click(await screen.findByRole("button", { name: "Criar convite" }));
    const dialog = await screen.findByRole("dialog", { name: "Convidar para o squad" });
    fireEvent.keyDown(within(dialog).getAllByRole("button")[0]!, { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Convidar para o squad" })).toBeNull());
    expect(events).not.toContain("close");
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(events).toContain("close");
  });
});
