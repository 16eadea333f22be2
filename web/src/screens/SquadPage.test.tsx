import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { resetPeopleForTests } from "../people/peopleStore";
import { installFetch, json } from "../test/fakeFetch";
import { eventTitle, nextEvent, readEvents } from "../squads/events";
import { MEMBERS_POLL_MS, SquadPage } from "./SquadPage";

// A window of the normal size, where the member list stands beside the chat unless the person hid it.
const testWidth = window.innerWidth;
beforeAll(() => void Object.defineProperty(window, "innerWidth", { configurable: true, value: 1280 }));
afterAll(() => void Object.defineProperty(window, "innerWidth", { configurable: true, value: testWidth }));
afterEach(() => resetPeopleForTests());

const hour = 3600_000;
const at = (offset: number) => new Date(Date.now() + offset).toISOString();

function event(id: string, start: number, end: number, fields: Record<string, unknown> = {}) {
  return { id, title: "", game_title: null, start_time: at(start), end_time: at(end), max_slots: 5, confirmed_count: 0, ...fields };
}

describe("events of the squad page", () => {
  it("the strip takes the first event that has not ended, also one running now", () => {
    const list = readEvents([
      event("over", -3 * hour, -hour),
      event("running", -hour, hour),
      event("later", 2 * hour, 4 * hour),
      { id: "no-times", title: "x" },
    ]);
    expect(list.map((e) => e.id)).toEqual(["over", "running", "later"]);
    expect(nextEvent(list)?.id).toBe("running");
    expect(nextEvent(list.slice(0, 1))).toBeNull();
  });

  it.each([
    ["its own title", { title: "Ranked", game_title: "Valorant" }, "Ranked"],
    ["else the game", { title: "", game_title: "Valorant" }, "Valorant"],
    ["else \"Partida\"", { title: "", game_title: null }, "Partida"],
  ])("display title: %s", (_n, fields, expected) => {
    expect(eventTitle(fields)).toBe(expected);
  });
});

type Route = (path: string, init: RequestInit) => Response | "fail" | undefined;

function service(route: Route) {
  const calls: { path: string; method: string; body: unknown }[] = [];
  const handler = (url: string, init: RequestInit) => {
    const path = new URL(url).pathname.replace(/^\/api/, "");
    calls.push({ path, method: init.method ?? "GET", body: init.body ? JSON.parse(String(init.body)) : undefined });
    return route(path, init) ?? json(200, {});
  };
  installFetch(Array(200).fill(handler));
  return calls;
}

const squad = { id: "sq-1", name: "Time", member_count: 2, matrix_room_id: "!sq:test" };

function page(createRequest = 0) {
  return (
    <SquadPage
      ownId="u-ana"
      ownName="Ana"
      view="chat"
      channelId={null}
      selectedSquadId="sq-1"
      createRequest={createRequest}
      newEventRequest={0}
      onView={() => {}}
      onSquadAction={() => {}}
      onSquadsChanged={() => {}}
      onSquadCreated={() => {}}
    />
  );
}

/** A row of the squad's member list. */
function member(username: string, online: boolean, role = "MEMBER") {
  const name = username.charAt(0).toUpperCase() + username.slice(1);
  return { id: `u-${username}`, username, display_name: name, online, role, roles: [] };
}

describe("SquadPage", () => {
  it("the member list follows presence: who comes online moves up at the next re-read", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let brunoOnline = false;
    service((path) => {
      if (path === "/squads") return json(200, { squads: [squad] });
      if (path === "/squads/sq-1/members") {
        return json(200, { members: [member("ana", true, "OWNER"), member("bruno", brunoOnline)] });
      }
      return undefined;
    });
    render(page());
    await screen.findByText("Offline — 1");
    brunoOnline = true;
    await act(async () => void (await vi.advanceTimersByTimeAsync(MEMBERS_POLL_MS)));
    await screen.findByText("Online — 2");
    vi.useRealTimers();
  });

  it("who is online and how comes from the same activity the home screen and the friends panel read", async () => {
    service((path) => {
      if (path === "/squads") return json(200, { squads: [squad] });
      if (path === "/squads/sq-1/members") {
        // Counted at another moment than the activity: Bruno still online, Carla not yet.
        return json(200, {
          members: [
            member("ana", true, "OWNER"),
            member("bruno", true),
            member("carla", false),
          ],
        });
      }
      if (path === "/activity/home") {
        return json(200, {
          people: [
            { user: { id: "u-bruno", username: "bruno" }, online: false, last_seen_at: at(-2 * 60000) },
            { user: { id: "u-carla", username: "carla" }, online: true, status_text: "Ausente", status_emoji: "🌙" },
          ],
        });
      }
      return undefined;
    });
    render(page());
    await waitFor(() => expect(within(screen.getByRole("region", { name: "Offline — 1" })).getByText("Bruno")).toBeTruthy());
    const online = screen.getByRole("region", { name: "Online — 2" });
    const carla = within(online).getByRole("button", { name: /Carla/ });
    expect(carla.textContent).toContain("🌙 Ausente");
    expect(carla.querySelector(".presence-dot")?.getAttribute("class")).toBe("presence-dot dot-idle");
  });

  it.each([
    ["a normal window shows it", 1280, null, true],
    ["a narrow window leaves the chat its width", 1000, null, false],
    ["a narrow window shows it when the person asked for it", 1000, "open", true],
    ["a normal window keeps it hidden when the person hid it", 1280, "closed", false],
  ])("the member list by default: %s", async (_, width, stored, shown) => {
    Object.defineProperty(window, "innerWidth", { configurable: true, value: width });
    if (stored) localStorage.setItem("mirevalta:members-panel", stored);
    service((path) => (path === "/squads" ? json(200, { squads: [squad] }) : undefined));
    render(page());
    await screen.findByRole("button", { name: "Lista de membros" });
    expect(screen.getByRole("button", { name: "Lista de membros" }).getAttribute("aria-pressed")).toBe(String(shown));
    localStorage.removeItem("mirevalta:members-panel");
    Object.defineProperty(window, "innerWidth", { configurable: true, value: 1280 });
  });

  it("an answer on the strip is posted and the counts come back with the reloaded events; a refusal shows in the error line until clicked", async () => {
    let confirmed = 0;
    let refuse = false;
    const calls = service((path, init) => {
      if (path === "/squads") return json(200, { squads: [squad] });
      if (path === "/squads/sq-1/events") {
        return json(200, { events: [event("e1", hour, 3 * hour, { game_title: "Valorant", confirmed_count: confirmed })] });
      }
      if (path === "/events/e1/rsvp" && init.method === "POST") {
        if (refuse) return json(409, { error: "A partida está cheia." });
        confirmed = 1;
      }
      return undefined;
    });
    render(page());
    const strip = await screen.findByRole("region", { name: "Próxima partida" });
    expect(strip.textContent).toContain("Valorant");
    expect(strip.textContent).toContain("0/5 confirmados");
    expect(within(strip).getAllByRole("button").map((b) => b.textContent)).toEqual(["Vou", "Talvez", "Não vou", "Agenda"]);

    fireEvent.click(within(strip).getByRole("button", { name: "Vou" }));
    await waitFor(() => expect(screen.getByRole("region", { name: "Próxima partida" }).textContent).toContain("1/5 confirmados"));
    expect(calls.find((c) => c.path === "/events/e1/rsvp")?.body).toEqual({ status: "CONFIRMED" });
    expect(calls.filter((c) => c.path === "/squads/sq-1/members").length).toBe(2);

    refuse = true;
    fireEvent.click(within(screen.getByRole("region", { name: "Próxima partida" })).getByRole("button", { name: "Talvez" }));
    const line = await screen.findByRole("alert");
    expect(line.textContent).toBe("A partida está cheia.");
    fireEvent.click(line);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("a squad without its \"/chats\" entry shows \"Chat indisponível\" on the default text channel", async () => {
    service((path) => {
      if (path === "/squads") return json(200, { squads: [squad] });
      if (path === "/chats") return json(200, { chats: [{ id: "other", kind: "squad", matrix_room_id: "!o:test" }] });
      if (path === "/squads/sq-1/channels") {
        return json(200, {
          can_manage: false,
          channels: [{ id: "t", kind: "text", name: "geral", is_default: true, matrix_room_id: null }],
        });
      }
      return undefined;
    });
    render(page());
    expect(await screen.findByText("Chat indisponível")).toBeTruthy();
    expect(screen.getByText("Este squad ainda não tem sala de conversa. Tente de novo em instantes.")).toBeTruthy();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("geral");
  });
});

describe("create-squad requests", () => {
  it("each new request of the rail opens the dialog again, also while the page is shown", async () => {
    service((path) => (path === "/squads" ? json(200, { squads: [squad] }) : undefined));
    const view = render(page(0));
    await screen.findByRole("region", { name: "Time" });
    expect(screen.queryByRole("dialog", { name: "Novo squad" })).toBeNull();
    for (const n of [1, 2]) {
      view.rerender(page(n));
      const dialog = await screen.findByRole("dialog", { name: "Novo squad" });
      const create = within(dialog).getByRole("button", { name: "Criar" }) as HTMLButtonElement;
      fireEvent.change(within(dialog).getByPlaceholderText("Nome do squad"), { target: { value: " a " } });
      expect(create.disabled).toBe(true);
      fireEvent.click(within(dialog).getByRole("button", { name: "Cancelar" }));
      expect(screen.queryByRole("dialog", { name: "Novo squad" })).toBeNull();
    }
  });
});
