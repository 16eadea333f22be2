import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { installFetch, json } from "../test/fakeFetch";
import { FriendsPanel } from "./FriendsPanel";
import { resetPeopleForTests } from "../people/peopleStore";
import { pendingCount, readFriendsState, requestPending, searchQuery, shownFriends, strangers, tabLabels, type Friend } from "./friendsData";

const friend = (username: string, display_name: string | null, online: boolean): Friend => ({ id: `u-${username}`, username, display_name, avatar_url: null, online });

const friends = [
  friend("bruno", "Bruno", false),
  friend("zeca", "Zeca", true),
  friend("alvaro", "Álvaro", true),
  friend("ana", "ana", false),
  friend("x_bia", null, true), // no display name: ordered by username
  friend("caio", "Caio", true),
];
const names = (list: Friend[]) => list.map((f) => f.display_name ?? f.username);

describe("which friends a tab lists, and in which order", () => {
  it.each([
    ["all, online first, then pt-BR order (accents sort with their letter)", "all", "", ["Álvaro", "Caio", "x_bia", "Zeca", "ana", "Bruno"]],
    ["online only", "online", "", ["Álvaro", "Caio", "x_bia", "Zeca"]],
    ["a leading \"@\" is dropped and the username matches", "all", "  @bru ", ["Bruno"]],
    ["the display name matches without regard to case", "all", "ÁLV", ["Álvaro"]],
    ["name and username are one text", "all", "caio caio", ["Caio"]],
    ["an offline match is not on the online tab", "online", "bruno", []],
  ] as const)("%s", (_name, filter, search, expected) => {
    expect(names(shownFriends(friends, filter, search))).toEqual(expected);
  });

  it("the search text is trimmed and loses one leading \"@\"", () => {
    expect(searchQuery(" @ana ")).toBe("ana");
    expect(searchQuery("@@x")).toBe("@x");
  });

  it("the pending counter adds received and sent requests; a request either way marks the person", () => {
    const state = readFriendsState({
      friends: [{ id: "u-zeca", username: "zeca", display_name: "Zeca", online: true }, { username: "no-id" }],
      incoming: [{ id: "r1", user: { id: "u-ana", username: "ana" } }],
      outgoing: [{ id: "r2", user: { id: "u-bia", username: "bia" } }, { id: "r3" }],
    });
    expect(pendingCount(state)).toBe(2);
    expect(tabLabels(state)).toEqual({ online: "Online · 1", all: "Todos", pending: "Pendentes · 2" });
    expect(tabLabels(readFriendsState({})).pending).toBe("Pendentes");
    const found = strangers(
      ["u-me", "u-zeca", "u-ana", "u-bia", "u-carla"].map((id) => ({ id, username: id.slice(2), display_name: null, avatar_url: null })),
      state,
      "u-me",
    );
    expect(found.map((p) => p.id)).toEqual(["u-ana", "u-bia", "u-carla"]);
    expect(found.map((p) => requestPending(p, state))).toEqual([true, true, false]);
  });
});

type Handler = (path: string, method: string, body: unknown) => Response | undefined;

function service(handler: Handler) {
  const calls: { path: string; method: string; body: unknown }[] = [];
  installFetch(
    Array(300).fill((url: string, init: RequestInit) => {
      const u = new URL(url);
      const path = u.pathname.replace(/^\/api/, "") + u.search;
      const method = init.method ?? "GET";
      const body = init.body ? JSON.parse(String(init.body)) : undefined;
      calls.push({ path, method, body });
      return handler(path, method, body) ?? json(200, {});
    }),
  );
  return calls;
}

const bruno = { id: "u-bruno", username: "bruno", display_name: "Bruno Costa", avatar_url: null };

afterEach(() => {
  localStorage.clear();
  resetPeopleForTests();
});

describe("FriendsPanel", () => {
  it("searches \"@bru\" as \"bru\" after the pause, never one character, and marks a person who already asked", async () => {
    const calls = service((path) => {
      if (path === "/friends") return json(200, { friends: [], incoming: [{ id: "r1", user: bruno }], outgoing: [] });
      if (path.startsWith("/users/search")) return json(200, { users: [bruno, { id: "u-carla", username: "carla", display_name: "", avatar_url: null }] });
      return undefined;
    });
    render(<FriendsPanel ownId="u-ana" onOpenChat={() => {}} onClose={() => {}} />);
    const field = screen.getByRole("searchbox", { name: "Buscar amigos ou adicionar por usuário" });
    fireEvent.change(field, { target: { value: "@" } });
    fireEvent.change(field, { target: { value: "@b" } });
    await new Promise((r) => setTimeout(r, 450));
    expect(calls.filter((c) => c.path.startsWith("/users/search"))).toEqual([]);

    fireEvent.change(field, { target: { value: "@bru" } });
    const add = await screen.findByRole("region", { name: "Adicionar" });
    expect(calls.filter((c) => c.path.startsWith("/users/search")).map((c) => c.path)).toEqual(["/users/search?q=bru"]);
    expect((within(add).getByRole("button", { name: "Pedido pendente" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(add).getByRole("button", { name: "Adicionar carla" }));
    expect(await screen.findByText("Pedido de amizade enviado.")).toBeTruthy();
    expect(calls.find((c) => c.path === "/friends/request")?.body).toEqual({ userId: "u-carla" });
  });

  it("blocking asks first, and reports the block even when removing the friendship fails", async () => {
    let blocked = false;
    const calls = service((path, method) => {
      if (path === "/friends") return json(200, { friends: blocked ? [] : [{ ...bruno, online: true }], incoming: [], outgoing: [] });
      if (path === "/blocks" && method === "POST") {
        blocked = true;
        return json(200, { ok: true });
      }
      if (path === "/friends/u-bruno" && method === "DELETE") return json(404, { error: "Amizade não encontrada." });
      return undefined;
    });
    const asked: string[] = [];
    let answer = false;
    render(<FriendsPanel ownId="u-ana" onOpenChat={() => {}} onClose={() => {}} confirm={(q) => (asked.push(q), answer)} />);
    const menu = await screen.findByRole("button", { name: "Mais opções para bruno" });
    fireEvent.click(menu);
    fireEvent.click(screen.getByRole("menuitem", { name: "Bloquear" }));
    expect(asked).toEqual(["Bloquear Bruno Costa? A pessoa sai dos amigos e não poderá falar com você."]);
    expect(calls.some((c) => c.path === "/blocks")).toBe(false);

    answer = true;
    fireEvent.click(screen.getByRole("button", { name: "Mais opções para bruno" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Bloquear" }));
    expect((await screen.findByRole("status")).textContent).toBe("Contato bloqueado.");
    expect(calls.find((c) => c.path === "/blocks")?.body).toEqual({ userId: "u-bruno" });
    expect(await screen.findByText("Ninguém online")).toBeTruthy();
  });

  it("the pending tab answers and cancels; a refusal shows the service's text; the message button opens the conversation", async () => {
    let friendsNow: unknown[] = [];
    const opened: string[] = [];
    const calls = service((path, method) => {
      if (path === "/friends") {
        return json(200, {
          friends: friendsNow,
          incoming: friendsNow.length ? [] : [{ id: "r1", user: bruno }],
          outgoing: [{ id: "r2", user: { id: "u-carla", username: "carla", display_name: null, avatar_url: null } }],
        });
      }
      if (path === "/friends/requests/r1/respond") {
        friendsNow = [{ ...bruno, online: true }];
        return json(200, { ok: true });
      }
      if (path === "/friends/requests/r2" && method === "DELETE") return json(404, { error: "Pedido não encontrado." });
      if (path === "/direct-chats") return json(200, { chat: { id: "dm-1" } });
      return undefined;
    });
    render(<FriendsPanel ownId="u-ana" onOpenChat={(id) => opened.push(id)} onClose={() => {}} />);
    fireEvent.click(await screen.findByRole("tab", { name: "Pendentes · 2" }));
    expect(screen.getByText("quer ser seu amigo")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Cancelar pedido para carla" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Pedido não encontrado.");
    fireEvent.click(screen.getByRole("button", { name: "Aceitar bruno" }));
    expect((await screen.findByRole("status")).textContent).toBe("Amizade confirmada.");
    expect(calls.find((c) => c.path === "/friends/requests/r1/respond")?.body).toEqual({ accept: true });
    await screen.findByRole("tab", { name: "Pendentes · 1" });

    fireEvent.click(screen.getByRole("tab", { name: "Online · 1" }));
    fireEvent.click(screen.getByRole("button", { name: "Mensagem para bruno" }));
    await waitFor(() => expect(opened).toEqual(["dm-1"]));
    expect(calls.find((c) => c.path === "/direct-chats")?.body).toEqual({ userId: "u-bruno" });
  });
});
