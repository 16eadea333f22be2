import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFetch, json, type Planned } from "../test/fakeFetch";

const sounds = vi.hoisted(() => ({ playChime: vi.fn(), playSound: vi.fn() }));
vi.mock("../sounds/sounds", async (original) => ({
  ...(await original<typeof import("../sounds/sounds")>()),
  playChime: sounds.playChime,
  playSound: sounds.playSound,
}));

// Inside the shell, so desktop notifications are visible as commands.
type Mods = {
  realtime: typeof import("../realtime/realtime").realtime;
  Toaster: typeof import("../notices/Toaster").Toaster;
  NotificationInbox: typeof import("./NotificationInbox").NotificationInbox;
  resetToastsForTests: typeof import("../notices/toast").resetToastsForTests;
};

let focused = true;
let ipc: Array<{ name: string; args: unknown }>;
let inboxLoads: number;

function notification(type: string, extra: Record<string, unknown> = {}) {
  return {
    id: `n-${type}-${Math.random()}`,
    type,
    title: `título ${type}`,
    body: "corpo",
    data: {},
    read_at: null,
    created_at: new Date().toISOString(),
    ...extra,
  };
}

async function load(): Promise<Mods> {
  vi.resetModules();
  window.__MV_SHELL__ = true;
  window.__MV_BRIDGE__ = { key: "k", queue: [], receive() {} };
  ipc = [];
  inboxLoads = 0;
  const responder: Planned = (url, init) => {
    if (url.startsWith("/__ipc/")) {
      const name = decodeURIComponent(url.slice(7));
      ipc.push({ name, args: JSON.parse((init.body as string) || "{}") });
      return json(200, name.endsWith("is_permission_granted") ? true : null);
    }
    if (url.includes("/notifications?limit=50")) {
      inboxLoads += 1;
      return json(200, { notifications: [notification("squad_added", { read_at: "2026-01-01T00:00:00Z" })] });
    }
    return json(200, {});
  };
  installFetch(Array.from({ length: 100 }, () => responder));
  const [{ realtime }, { Toaster }, { NotificationInbox }, { resetToastsForTests }] = await Promise.all([
    import("../realtime/realtime"),
    import("../notices/Toaster"),
    import("./NotificationInbox"),
    import("../notices/toast"),
  ]);
  resetToastsForTests();
  return { realtime, Toaster, NotificationInbox, resetToastsForTests };
}

beforeEach(() => {
  focused = true;
  sounds.playChime.mockClear();
  sounds.playSound.mockClear();
  vi.spyOn(document, "hasFocus").mockImplementation(() => focused);
});
afterEach(() => {
  delete window.__MV_SHELL__;
  delete window.__MV_BRIDGE__;
  vi.unstubAllGlobals();
});

const notified = () => ipc.filter((c) => c.name === "plugin:notification|notify");

describe("notifications", () => {
  it("a voice invite in the background shows the call toast and a desktop notification", async () => {
    const m = await load();
    render(
      <>
        <m.NotificationInbox />
        <m.Toaster />
      </>,
    );
    await waitFor(() => expect(inboxLoads).toBe(1));
    focused = false;
    act(() =>
      m.realtime.emit({
        type: "notification.new",
        notification: notification("voice_invite", { data: { squadId: "sq", fromName: "Bruno" } }),
      }),
    );
    expect(await screen.findByText("título voice_invite")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Entrar" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Agora não" })).toBeTruthy();
    // The notifications facility is a module loaded on first use.
    await waitFor(() => expect(notified()).toHaveLength(1), { timeout: 5000 });
    expect(notified()[0]!.args).toEqual({ options: { title: "título voice_invite", body: "corpo" } });
    expect(screen.getByRole("button", { name: "Notificações, 1 não lidas" })).toBeTruthy();
  });

  it("the call toast chimes and its Entrar joins the room it names, through the invite code when there is one", async () => {
    const m = await load();
    const join = vi.fn();
    render(<m.Toaster onJoinVoice={join} />);
    act(() =>
      m.realtime.emit({
        type: "notification.new",
        notification: notification("voice_invite", { data: { squadId: "sq", token: "code-123", fromName: "Bruno" } }),
      }),
    );
    expect(sounds.playChime).toHaveBeenCalledOnce();
    expect(sounds.playSound).not.toHaveBeenCalledWith("message_in");
    await userEvent.click(await screen.findByRole("button", { name: "Entrar" }));
    expect(join).toHaveBeenCalledWith("sq", "code-123");
    expect(screen.queryByText("título voice_invite")).toBeNull();

    act(() => m.realtime.emit({ type: "notification.new", notification: notification("friend_request") }));
    expect(sounds.playSound).toHaveBeenCalledWith("message_in");
    focused = false;
    sounds.playSound.mockClear();
    act(() => m.realtime.emit({ type: "notification.new", notification: notification("squad_added") }));
    expect(sounds.playSound).not.toHaveBeenCalled();
  });

  it("a friend request while focused shows an invite toast and no desktop notification", async () => {
    const m = await load();
    render(
      <>
        <m.NotificationInbox />
        <m.Toaster />
      </>,
    );
    await waitFor(() => expect(inboxLoads).toBe(1));
    act(() => m.realtime.emit({ type: "notification.new", notification: notification("friend_request") }));
    const toast = (await screen.findByText("título friend_request")).closest(".toast")!;
    expect(toast.className).toContain("toast-invite");
    await new Promise((r) => setTimeout(r, 20));
    expect(notified()).toHaveLength(0);
  });

  it("a reconnected realtime channel reloads the inbox; the drawer lists service text as text", async () => {
    const m = await load();
    render(<m.NotificationInbox />);
    await waitFor(() => expect(inboxLoads).toBe(1));
    act(() => m.realtime.emit({ type: "connection", online: true }));
    await waitFor(() => expect(inboxLoads).toBe(2));
    act(() =>
      m.realtime.emit({
        type: "notification.new",
        notification: notification("spotify_jam", { title: "<img src=x onerror=alert(1)>", data: { jamUrl: "javascript:alert(1)" } }),
      }),
    );
    await userEvent.setup().click(screen.getByRole("button", { name: /^Notificações/ }));
    expect(screen.getByText("<img src=x onerror=alert(1)>")).toBeTruthy();
    expect(document.querySelector(".drawer img")).toBeNull();
    // A jam address of a kind the opener refuses gets no link at all.
    expect(screen.queryByText("Entrar na Jam")).toBeNull();
  });

  it("a pushed notification that a racing reload already brought is counted once", async () => {
    const m = await load();
    const same = notification("squad_added");
    vi.stubGlobal("fetch", (url: string) =>
      Promise.resolve(url.includes("/notifications?limit=50") ? json(200, { notifications: [same] }) : json(200, {})),
    );
    render(<m.NotificationInbox />);
    await screen.findByRole("button", { name: "Notificações, 1 não lidas" });
    act(() => m.realtime.emit({ type: "notification.new", notification: same }));
    act(() => m.realtime.emit({ type: "notification.new", notification: notification("friend_accepted") }));
    await screen.findByRole("button", { name: "Notificações, 2 não lidas" });
  });

  it("a reload answered after a push, from a list read before it, keeps the pushed notification", async () => {
    const m = await load();
    const old = notification("squad_added");
    let answerReload: (response: Response) => void = () => undefined;
    let loads = 0;
    vi.stubGlobal("fetch", (url: string) => {
      if (!url.includes("/notifications?limit=50")) return Promise.resolve(json(200, {}));
      loads += 1;
      if (loads === 1) return Promise.resolve(json(200, { notifications: [old] }));
      return new Promise<Response>((resolve) => (answerReload = resolve));
    });
    render(<m.NotificationInbox />);
    await screen.findByRole("button", { name: "Notificações, 1 não lidas" });
    act(() => m.realtime.emit({ type: "connection", online: true }));
    await waitFor(() => expect(loads).toBe(2));
    act(() => m.realtime.emit({ type: "notification.new", notification: notification("friend_accepted") }));
    await screen.findByRole("button", { name: "Notificações, 2 não lidas" });
    await act(async () => answerReload(json(200, { notifications: [old] })));
    await new Promise((r) => setTimeout(r, 20));
    expect(screen.getByRole("button", { name: "Notificações, 2 não lidas" })).toBeTruthy();
  });
});

describe("the inbox's chat tabs and the Bip", () => {
  function fakeRoom(count: number) {
    const events = [
      {
        getId: () => "$m1",
        getType: () => "m.room.message",
        getSender: () => "@bruno:hs",
        getTs: () => Date.now() - 60000,
        getContent: () => ({ msgtype: "m.text", body: "**bora** @Ana", "m.mentions": { user_ids: ["@ana:hs"] } }),
        getWireContent: () => ({}),
        isRedacted: () => false,
        isDecryptionFailure: () => false,
      },
    ];
    return {
      roomId: "!r",
      // The SDK's own name for a room without one; the screens use the service's name instead.
      name: "Bruno and @ana:hs",
      unread: count,
      getLiveTimeline: () => ({ getEvents: () => events }),
      getJoinedMembers: () => [],
      getMember: (userId: string) => ({ userId, name: userId === "@bruno:hs" ? "Bruno" : "Ana" }),
      hasUserReadEvent: () => false,
      getEventReadUpTo: () => null,
      getReadReceiptForUserId: () => null,
      getMyMembership: () => "join",
      getLastActiveTimestamp: () => 1,
      getUnreadNotificationCount() {
        return this.unread;
      },
      currentState: { getStateEvents: () => null },
    };
  }

  async function withClient(count: number) {
    const m = await load();
    const session = await import("../matrix/session");
    const room = fakeRoom(count);
    const client = {
      getUserId: () => "@ana:hs",
      getRoom: (id: string) => (id === "!r" ? room : null),
      getRooms: () => [room],
      sendReadReceipt: vi.fn(async () => {
        room.unread = 0;
        return {};
      }),
    };
    session.setMatrixClientForTests(client as never);
    (await import("../matrix/roomNames")).rememberRoomNames([{ matrix_room_id: "!r", name: "Squad Demo" }]);
    const roomUpdate = () =>
      act(() => session.dispatch(client as never, { getRoomId: () => "!r", getType: () => "m.room.message" } as never));
    return { m, room, client, roomUpdate };
  }

  it("unread rooms with their total follow room updates; mentions list who, where and what", async () => {
    const { m, room, client, roomUpdate } = await withClient(3);
    const openRoom = vi.fn();
    render(<m.NotificationInbox openRoom={openRoom} />);
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: /^Notificações/ }));
    await user.click(screen.getByRole("tab", { name: "Não lidas 3" }));
    expect(screen.getByText("3 mensagens novas")).toBeTruthy();
    room.unread = 1;
    roomUpdate();
    expect(screen.getByRole("tab", { name: "Não lidas 1" })).toBeTruthy();
    expect(screen.getByText("1 mensagem nova")).toBeTruthy();

    await user.click(screen.getByRole("tab", { name: "Menções" }));
    expect(screen.getByText("em Squad Demo", { exact: false })).toBeTruthy();
    expect(screen.getByText("bora @Ana")).toBeTruthy();
    await user.click(screen.getByText("bora @Ana"));
    expect(openRoom).toHaveBeenCalledWith("!r");
    expect(screen.queryByRole("dialog", { name: "Caixa de entrada" })).toBeNull();

    // "Marcar tudo como lido" sends the chat rooms' receipts too.
    await user.click(screen.getByRole("button", { name: /^Notificações/ }));
    await user.click(screen.getByRole("button", { name: "Marcar tudo como lido" }));
    await waitFor(() => expect(client.sendReadReceipt).toHaveBeenCalledTimes(1));
    await user.click(screen.getByRole("tab", { name: "Não lidas" }));
    expect(screen.getByText("Tudo lido")).toBeTruthy();
  });

  it("Escape closes the inbox and gives the focus back to the bell", async () => {
    const m = await load();
    render(<m.NotificationInbox />);
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: /^Notificações/ }));
    await user.click(screen.getByRole("tab", { name: "Menções" }));
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog", { name: "Caixa de entrada" })).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: /^Notificações/ }));
  });

  it("Escape over a layer that was open before the inbox closes the inbox only, then that layer", async () => {
    const m = await load();
    const { useEscapeLayer } = await import("../ui/escapeLayer");
    const closeBeneath = vi.fn();
    function Beneath() {
      useEscapeLayer(true, closeBeneath);
      return null;
    }
    render(
      <>
        <Beneath />
        <m.NotificationInbox />
      </>,
    );
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: /^Notificações/ }));
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog", { name: "Caixa de entrada" })).toBeNull();
    expect(closeBeneath).not.toHaveBeenCalled();
    await user.keyboard("{Escape}");
    expect(closeBeneath).toHaveBeenCalledTimes(1);
  });

  it("without messaging the tabs say there is nothing", async () => {
    const m = await load();
    render(<m.NotificationInbox />);
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: /^Notificações/ }));
    await user.click(screen.getByRole("tab", { name: "Menções" }));
    expect(screen.getByText("Nenhuma menção")).toBeTruthy();
    await user.click(screen.getByRole("tab", { name: "Não lidas" }));
    expect(screen.getByText("Tudo lido")).toBeTruthy();
  });

  it("an open Bip offers \"Responder Bip\", which shows its alarm again; \"bip.stop\" and an answer reload the inbox", async () => {
    const m = await load();
    const signals = await import("../notices/inboxSignals");
    const shown: unknown[] = [];
    signals.bipAlarmRequest.on((n) => shown.push(n.id));
    render(<m.NotificationInbox />);
    await waitFor(() => expect(inboxLoads).toBe(1));
    const bip = notification("bip", { data: { bipId: "b1" } });
    act(() => m.realtime.emit({ type: "notification.new", notification: bip }));
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: /^Notificações/ }));
    await user.click(screen.getByRole("button", { name: "Responder Bip" }));
    expect(shown).toEqual([bip.id]);
    expect(screen.queryByRole("dialog", { name: "Caixa de entrada" })).toBeNull();
    act(() => m.realtime.emit({ type: "bip.stop", bipId: "b1" }));
    await waitFor(() => expect(inboxLoads).toBe(2));
    act(() => signals.inboxReload.emit());
    await waitFor(() => expect(inboxLoads).toBe(3));
  });
});
