import { cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { readActiveRooms, roomPeopleLine } from "../home/activeRooms";
import { countToday, firstName, greeting, startsIn, todayText } from "../home/homeText";

describe("the greeting", () => {
  it.each([
    [0, "Boa madrugada"],
    [4, "Boa madrugada"],
    [5, "Bom dia"],
    [11, "Bom dia"],
    [12, "Boa tarde"],
    [17, "Boa tarde"],
    [18, "Boa noite"],
    [23, "Boa noite"],
  ])("at %d h is %s", (hour, text) => {
    expect(greeting(hour)).toBe(text);
  });

  it("takes the first word of the name and writes today's date with a capital", () => {
    expect(firstName("  Ana Lima ")).toBe("Ana");
    expect(todayText(new Date(2026, 11, 16, 10))).toBe("Quarta-feira, 16 de dezembro");
  });
});

describe("the countdown", () => {
  const now = Date.UTC(2026, 0, 1, 12);
  it.each([
    [125, "começa em 2 h 5 min"],
    [120, "começa em 2 h"],
    [59, "começa em 59 min"],
    [60, "começa em 1 h"],
    [1, "começa em 1 min"],
    [0.4, "começou"],
    [0, "começou"],
    [-30, "começou"],
    [59.6, "começa em 1 h"],
  ])("%d minutes ahead reads %s", (minutes, text) => {
    expect(startsIn(now + minutes * 60000, now)).toBe(text);
  });

  it("counts the events that start on the same local day", () => {
    const day = new Date(2026, 5, 10, 9);
    const at = (d: number, h: number) => new Date(2026, 5, d, h).toISOString();
    expect(countToday([at(10, 0), at(10, 23), at(11, 0), at(9, 23), "não é data"], day)).toBe(2);
  });
});

describe("a voice room's line", () => {
  it.each([
    [["a", "b", "c", "d", "e"], "Squad · a, b, c +2"],
    [["a", "b", "c"], "Squad · a, b, c"],
    [["a"], "Squad · a"],
  ])("with %j reads %s", (names, line) => {
    const [room] = readActiveRooms([{ squadId: "s", squadName: "Squad", channelId: null, channelName: "Sala", peers: names.map((n) => ({ id: n, username: n })) }]);
    expect(roomPeopleLine(room!)).toBe(line);
  });
});

// The home screen against a scripted service.
const service = vi.hoisted(() => ({ calls: [] as string[], rsvpFails: false, chatFails: false, joins: [] as unknown[][], brunoOnline: true }));
vi.mock("../service/api", async (original) => ({
  ...(await original<typeof import("../service/api")>()),
  apiRequest: async (path: string, options: { method?: string; body?: unknown } = {}) => {
    service.calls.push(`${options.method ?? "GET"} ${path}`);
    const soon = new Date(Date.now() + 125 * 60000 + 20000).toISOString();
    switch (path) {
      case "/activity/home":
        return {
          people: [
            { user: { id: "u-b", username: "bruno", display_name: "Bruno Costa" }, online: service.brunoOnline, game: { title: "Valorant" } },
            { user: { id: "u-c", username: "carla" }, online: false },
            // A squad mate who is no friend: online, and in the answer, but not one of the friends online.
            { user: { id: "u-d", username: "davi", display_name: "Davi Rocha" }, online: true, status_text: "Disponível", status_emoji: "🟢" },
          ],
          events: [
            { id: "e1", squad_id: "s1", squad_name: "Squad Demo", title: "", game_title: "Valorant", start_time: soon, end_time: soon, confirmed_count: 2 },
            { id: "e2", squad_id: "s1", squad_name: "Squad Demo", title: "Treino", start_time: soon, end_time: soon, confirmed_count: 0 },
          ],
          counts: { online: 1, playing: 1 },
        };
      case "/friends":
        // Read at another moment than the activity, the list may still have Bruno offline.
        return { friends: [{ id: "u-b", username: "bruno", display_name: "Bruno Costa", online: false }, { id: "u-c", username: "carla", online: false }], incoming: [], outgoing: [] };
      case "/voice/active":
        return { rooms: [{ squadId: "s1", squadName: "Squad Demo", channelId: null, channelName: "Sala de voz", peers: [{ id: "u-b", username: "bruno" }] }] };
      case "/squads":
        return { squads: [{ id: "s1", name: "Squad Demo", member_count: 3 }] };
      case "/direct-chats":
        if (service.chatFails) throw new Error("");
        return { chat: { id: `dm-${(options.body as { userId: string }).userId}` } };
      case "/events/e1/rsvp":
        if (service.rsvpFails) throw new Error("");
        return {};
      default:
        throw new Error("");
    }
  },
}));
vi.mock("../feed/SquadFeed", () => ({ SquadFeed: () => null }));
vi.mock("../news/NewsHighlights", () => ({ NewsHighlights: () => null }));
vi.mock("../news/RedditPanel", () => ({ RedditPanel: () => null }));
vi.mock("../chat/model", () => ({ mentionsOfMe: () => [] }));
vi.mock("../voice/VoiceRoom", () => ({ voiceRoom: { join: async (...args: unknown[]) => void service.joins.push(args) } }));

import { AppRootContext, type AppRootOperations } from "../ui/appContext";
import { HomeScreen } from "./HomeScreen";
import { FriendsPanel } from "../friends/FriendsPanel";
import { resetPeopleForTests } from "../people/peopleStore";

afterEach(() => {
  cleanup();
  resetPeopleForTests();
  service.brunoOnline = true;
});

/** The home screen and the friends panel side by side, as the signed-in window shows them. */
function renderHomeBesideFriends() {
  const root = { openSquad: vi.fn(), openChat: vi.fn(), setTab: vi.fn() } as unknown as AppRootOperations;
  render(
    <AppRootContext.Provider value={root}>
      <HomeScreen user={{ id: "u-a", username: "ana", display_name: "Ana Lima" } as never} />
      <FriendsPanel ownId="u-a" onOpenChat={vi.fn()} onClose={vi.fn()} />
    </AppRootContext.Provider>,
  );
}

describe("the home screen", () => {
  it("agrees with the friends panel about who is online: one picture of people for both", async () => {
    renderHomeBesideFriends();
    await screen.findByRole("tab", { name: "Online · 1" });
    expect(screen.getByRole("region", { name: "Agora" }).textContent).toContain("1 amigo online");
    expect(within(screen.getByRole("complementary", { name: "Amigos" })).getByText("Bruno Costa")).toBeTruthy();
    // Both screens asked once each for the same picture, not on timers of their own.
    expect(service.calls.filter((c) => c === "GET /activity/home")).toHaveLength(1);
  });

  it.each([
    ["only a squad mate who is no friend is online", false, "Ninguém online agora", "Online · 0", "Ninguém online"],
    ["a friend and a squad mate are online", true, "1 amigo online", "Online · 1", "Bruno Costa"],
  ])("says the same as the friends panel when %s", async (_case, brunoOnline, agora, tab, panelText) => {
    service.brunoOnline = brunoOnline;
    renderHomeBesideFriends();
    const friends = screen.getByRole("complementary", { name: "Amigos" });
    await within(friends).findByRole("tab", { name: tab });
    const now = screen.getByRole("region", { name: "Agora" });
    await waitFor(() => expect(now.textContent).toContain(agora));
    expect(now.textContent).not.toContain("Davi Rocha");
    expect(friends.textContent).toContain(panelText);
    expect(friends.textContent).not.toContain("Davi Rocha");
  });

  it("shows the figures, the online friends, the voice room and the next match with its countdown", async () => {
    const openSquad = vi.fn();
    const openChat = vi.fn();
    const root = { openSquad, openChat, setTab: vi.fn() } as unknown as AppRootOperations;
    const user = { id: "u-a", username: "ana", display_name: "Ana Lima" } as never;
    render(
      <AppRootContext.Provider value={root}>
        <HomeScreen user={user} />
      </AppRootContext.Provider>,
    );
    const next = await screen.findByRole("region", { name: "Próxima partida" });
    expect(next.textContent).toContain("2 confirmados · começa em 2 h 5 min");
    expect(next.textContent).toContain("Valorant · Squad Demo");
    expect(next.textContent).toContain("Treino");
    expect(screen.getByRole("region", { name: "Agora" }).textContent).toContain("1 amigo online");
    expect(screen.getByText("Jogando Valorant")).toBeTruthy();
    expect(screen.getByText(/partidas hoje/).textContent).toMatch(/^[0-2] partidas hoje$/);
    const voice = await screen.findByRole("region", { name: "Na voz agora" });
    expect(voice.textContent).toContain("1 pessoas");
    await userEvent.click(within(voice).getByRole("button", { name: "Entrar" }));
    expect(openSquad).toHaveBeenCalledWith("s1", "voice", null);
    expect(service.joins).toEqual([["s1", "u-a", null]]);
    expect(screen.getByText("3 membros")).toBeTruthy();

    // A friend's card opens the direct conversation; a failure says so.
    await userEvent.click(screen.getByRole("button", { name: /Bruno Costa/ }));
    expect(openChat).toHaveBeenCalledWith("dm-u-b");
    service.chatFails = true;
    await userEvent.click(screen.getByRole("button", { name: /Bruno Costa/ }));
    expect((await screen.findByRole("alert")).textContent).toBe("Não foi possível abrir a conversa.");
    await userEvent.click(screen.getByRole("alert"));

    const before = service.calls.filter((c) => c === "GET /activity/home").length;
    await userEvent.click(within(next).getByRole("button", { name: "Vou" }));
    await waitFor(() => expect(service.calls.filter((c) => c === "GET /activity/home").length).toBe(before + 1));
    service.rsvpFails = true;
    await userEvent.click(within(next).getByRole("button", { name: "Talvez" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Não foi possível confirmar.");
  });
});
