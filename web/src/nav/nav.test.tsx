import { act, fireEvent, render, renderHook, screen, waitFor, within } from "@testing-library/react";
import { dispatch, markRoomRead, resetMatrixSessionForTests, setMatrixClientForTests } from "../matrix/session";
import { afterEach, describe, expect, it, vi } from "vitest";
import { channelStore } from "../squads/channelStore";
import { IDLE_VOICE, setVoiceLink, type VoiceLink, type VoiceView } from "../squads/voiceLink";
import { installFetch, json } from "../test/fakeFetch";
import { railShortcut } from "./keys";
import { CHATS_POLL_MS, badgeText, directTotal, readChats, useChats } from "./navData";
import { SquadColumn } from "./SquadColumn";
import { SquadMenu } from "./SquadMenu";
import { UserMenu } from "./UserMenu";
import { VoiceCard } from "./VoiceCard";
import { onToasts, resetToastsForTests, type Toast } from "../notices/toast";

const key = (k: string, mods: Partial<KeyboardEvent> = {}) =>
  ({ key: k, ctrlKey: true, altKey: false, shiftKey: false, metaKey: false, ...mods }) as KeyboardEvent;

describe("rail keys and badges", () => {
  it.each([
    ["Ctrl+1 goes home", key("1"), 3, "home"],
    ["Ctrl+4 opens the third squad", key("4"), 3, 2],
    ["Ctrl+5 with three squads does nothing", key("5"), 3, null],
    ["Ctrl+9 opens the eighth", key("9"), 8, 7],
    ["Alt held does nothing", key("2", { altKey: true }), 3, null],
    ["Shift held does nothing", key("2", { shiftKey: true }), 3, null],
    ["without Ctrl nothing", key("2", { ctrlKey: false }), 3, null],
    ["Ctrl+0 nothing", key("0"), 3, null],
  ])("%s", (_n, event, count, expected) => {
    expect(railShortcut(event, count)).toBe(expected);
  });

  it("120 unread direct messages read \"99+\"; squad chats do not count toward the direct total", () => {
    const chats = readChats([
      { id: "d1", kind: "direct", unread: 100 },
      { id: "d2", kind: "direct", unread: 20 },
      { id: "s1", kind: "squad", unread: 7 },
      { kind: "direct", unread: 5 },
    ]);
    expect(directTotal(chats)).toBe(120);
    expect([badgeText(directTotal(chats)), badgeText(99), badgeText(1)]).toEqual(["99+", "99", "1"]);
  });
});

describe("the conversation list behind the badges", () => {
  afterEach(() => resetMatrixSessionForTests());

  it("is not asked while the window is hidden, and is asked the moment it is shown after a poll fell due", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
    const setHidden = (hidden: boolean) => {
      Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
      document.dispatchEvent(new Event("visibilitychange"));
    };
    try {
      const fetched = installFetch(Array.from({ length: 6 }, (_, n) => json(200, { chats: [{ id: "d1", kind: "direct", unread: n }] })));
      const { result, unmount } = renderHook(() => useChats("home"));
      const asked = async (ms: number) => {
        await act(() => vi.advanceTimersByTimeAsync(ms));
        return fetched.calls.length;
      };
      expect(await asked(0)).toBe(1);
      expect(await asked(CHATS_POLL_MS)).toBe(2);
      setHidden(true);
      expect(await asked(CHATS_POLL_MS * 3)).toBe(2);
      setHidden(false);
      expect(await asked(0)).toBe(3);
      expect(result.current[0]?.unread).toBe(2);
      // The count starts again from the request made when shown.
      expect(await asked(CHATS_POLL_MS - 1)).toBe(3);
      expect(await asked(1)).toBe(4);
      unmount();
    } finally {
      setHidden(false);
      Reflect.deleteProperty(document, "hidden");
      vi.useRealTimers();
    }
  });

  it("is asked again once the homeserver took this page's receipt for a chat it shows unread, not 30 s later", async () => {
    const squadChat = (unread: number) => ({ chats: [{ id: "sq1", kind: "squad", unread, matrix_room_id: "!sq" }] });
    const latest = { getId: () => "$9", status: null };
    const room = { roomId: "!sq", getLiveTimeline: () => ({ getEvents: () => [latest] }) };
    setMatrixClientForTests({ getRoom: () => room, sendReadReceipt: async () => ({}) } as never);
    const fetched = installFetch([json(200, squadChat(4)), json(200, squadChat(0))]);
    const { result } = renderHook(() => useChats("home"));
    await waitFor(() => expect(result.current[0]?.unread).toBe(4));

    await act(() => markRoomRead("!sq"));
    await waitFor(() => expect(result.current[0]?.unread).toBe(0));
    expect(fetched.calls).toHaveLength(2);

    // A read chat is not asked for again at every later receipt.
    await act(() => markRoomRead("!sq"));
    expect(fetched.calls).toHaveLength(2);
  });
});

function fixedVoice(state: Partial<VoiceView>): VoiceLink {
  const full = { ...IDLE_VOICE, ...state };
  return {
    subscribe: (l) => (l(full), () => {}),
    join() {},
    leave() {},
    setMic() {},
    setDeafened() {},
    startSharing() {},
    stopSharing() {},
    react() {},
  };
}

const SQUAD = { id: "sq-col", name: "Time", avatar_url: null, member_count: 3, matrix_room_id: null };
const two = [
  { id: "u-b", username: "bruno" },
  { id: "u-c", username: "carla" },
];

function columnFor(squadId: string) {
  return (
    <SquadColumn
      squad={{ ...SQUAD, id: squadId }}
      ownId="u-a"
      ownName="Ana"
      view="chat"
      channelId={null}
      squadUnread={0}
      openView={() => {}}
      onAction={() => {}}
    />
  );
}

afterEach(() => setVoiceLink(null));

describe("SquadColumn", () => {
  it("a room with a limit of 2 and two people is disabled for others and stays a button for someone inside", async () => {
    installFetch([
      json(200, {
        can_manage: false,
        channels: [
          { id: "t", kind: "text", name: "geral", is_default: true },
          { id: "duo", kind: "voice", name: "Duo", is_default: true, user_limit: 2, peers: two },
        ],
      }),
    ]);
    const { unmount } = render(columnFor("sq-full"));
    const outside = await screen.findByRole("button", { name: /Duo/ });
    expect(outside.getAttribute("title")).toBe("Sala cheia");
    expect((outside as HTMLButtonElement).disabled).toBe(true);
    expect(outside.textContent).toContain("2/2");
    expect(screen.queryByRole("button", { name: "Criar sala de texto" })).toBeNull();
    unmount();

    setVoiceLink(fixedVoice({ squadId: "sq-full", channelId: null, joined: true, peers: [two[0]!], muted: { "u-b": true } }));
    render(columnFor("sq-full"));
    const inside = await screen.findByRole("button", { name: /Duo/ });
    expect(inside.getAttribute("title")).toBe("Abrir a sala de voz");
    expect((inside as HTMLButtonElement).disabled).toBe(false);
    const people = screen.getByRole("list", { name: "Na sala Duo" });
    // Each row: the avatar's initial, then the name.
    expect(within(people).getAllByRole("listitem").map((li) => li.textContent)).toEqual(["AAna", "Bbruno"]);
    expect(within(people).getByRole("img", { name: "Mudo" })).toBeTruthy();
  });

  it("a text channel other than the default shows its room's unread count and follows room updates", async () => {
    installFetch([
      json(200, {
        can_manage: false,
        channels: [
          { id: "t", kind: "text", name: "geral", is_default: true, matrix_room_id: "!geral" },
          { id: "r", kind: "text", name: "ranked", is_default: false, matrix_room_id: "!ranked" },
        ],
      }),
    ]);
    let count = 3;
    const room = { roomId: "!ranked", getUnreadNotificationCount: () => count };
    const client = { getRoom: (id: string) => (id === "!ranked" ? room : null) };
    setMatrixClientForTests(client as never);
    render(columnFor("sq-unread"));
    const ranked = await screen.findByRole("button", { name: /ranked/ });
    await waitFor(() => expect(ranked.textContent).toContain("3"));
    count = 5;
    act(() => dispatch(client as never, { getRoomId: () => "!ranked", getType: () => "m.room.message" } as never));
    expect(ranked.textContent).toContain("5");
    resetMatrixSessionForTests();
  });

  it("without the service: \"geral\" and \"Sala de voz\" and no management buttons", async () => {
    installFetch(["fail", "fail"]);
    render(columnFor("sq-offline"));
    expect(await screen.findByRole("button", { name: /geral/ }, { timeout: 4000 })).toBeTruthy();
    expect(screen.getByRole("button", { name: /Sala de voz/ }).getAttribute("title")).toBe("Entrar em Sala de voz");
    expect(screen.queryByRole("button", { name: /Editar a sala/ })).toBeNull();
    expect(channelStore.get("sq-offline").canManage).toBe(false);
  });
});

describe("SquadMenu", () => {
  it("while muted the Bip and voice-call toggles are disabled; unmuting puts them back and says so", async () => {
    resetToastsForTests();
    let toasts: readonly Toast[] = [];
    const stop = onToasts((list) => (toasts = list));
    const { calls } = installFetch([json(200, { prefs: { muted: true } }), json(200, { prefs: { muted: false } })]);
    render(<SquadMenu squad={SQUAD} onClose={() => {}} onAction={() => {}} />);
    const mute = await screen.findByRole("switch", { name: "Silenciar squad" });
    await waitFor(() => expect((mute as HTMLInputElement).checked).toBe(true));
    const bip = screen.getByRole("switch", { name: "Receber Bip" }) as HTMLInputElement;
    const calls2 = screen.getByRole("switch", { name: "Chamados para a voz" }) as HTMLInputElement;
    // Absent keys show as on.
    expect([bip.disabled, bip.checked, calls2.disabled, calls2.checked]).toEqual([true, true, true, true]);

    fireEvent.click(mute);
    await waitFor(() => expect(toasts.map((t) => t.title)).toContain("Time com avisos de novo."));
    expect(JSON.parse(String(calls[1]!.init.body))).toEqual({ muted: false });
    expect(calls[1]!.init.method).toBe("PUT");
    expect(bip.disabled).toBe(false);
    stop();
  });

  it("without the squad's settings every toggle stays disabled", async () => {
    installFetch(["fail", "fail"]);
    render(<SquadMenu squad={SQUAD} onClose={() => {}} onAction={() => {}} />);
    await new Promise((r) => setTimeout(r, 50));
    for (const name of ["Silenciar squad", "Receber Bip", "Chamados para a voz"]) {
      expect((screen.getByRole("switch", { name }) as HTMLInputElement).disabled).toBe(true);
    }
  });
});

describe("the user menu's card", () => {
  it("shows the user's banner picture and marks the current status only", () => {
    const user = { id: "u1", username: "ana", display_name: "Ana", status_text: "Jogando", status_emoji: "🎮", banner_url: "/media/banner-ana.png" };
    const { container } = render(<UserMenu user={user} onProfile={() => {}} onSettings={() => {}} onSignOut={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Conta: Ana" }));
    expect(container.querySelector(".user-card-banner img")?.getAttribute("src")).toMatch(/\/media\/banner-ana\.png$/);
    const checked = screen.getAllByRole("menuitemradio").filter((item) => item.getAttribute("aria-checked") === "true");
    expect(checked.map((item) => item.textContent)).toEqual(["🎮 Jogando"]);
  });
});

describe("VoiceCard", () => {
  it.each([
    [{ joined: true }, "Voz conectada"],
    [{ joined: true, reconnecting: true }, "Reconectando…"],
    [{ joined: true, mediaLost: true }, "Reconectando…"],
    [{ joining: true, mediaLost: true }, "Conectando…"],
  ])("%o reads %s", (state, status) => {
    render(<VoiceCard voice={{ ...IDLE_VOICE, squadId: SQUAD.id, ...state }} squads={[SQUAD]} onOpen={() => {}} />);
    expect(within(screen.getByRole("group", { name: "Voz" })).getByText(status)).toBeTruthy();
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("shows the room's notice under its status", () => {
    render(<VoiceCard voice={{ ...IDLE_VOICE, joined: true, notice: "Seu microfone parou de enviar som e foi reiniciado." }} squads={[]} onOpen={() => {}} />);
    expect(screen.getByRole("status").textContent).toBe("Seu microfone parou de enviar som e foi reiniciado.");
  });
});
