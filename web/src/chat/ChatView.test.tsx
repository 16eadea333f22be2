import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { dispatch, resetMatrixSessionForTests, setMatrixClientForTests, UnsentMessageError } from "../matrix/session";
import { apiRequest } from "../service/api";
import { notifyDesktop } from "../shell/notification";
import { ChatView } from "./ChatView";
import type { EventLike } from "./model";
import { NOTICE_BURST_MS } from "./noticeBursts";
import { sendText } from "./operations";

vi.mock("./operations", async (original) => ({ ...(await original<typeof import("./operations")>()), sendText: vi.fn() }));

vi.mock("../service/api", () => ({
  apiRequest: vi.fn(async () => ({ chats: [] })),
  errorText: (_e: unknown, fallback: string) => fallback,
}));
vi.mock("../shell/notification", () => ({ notifyDesktop: vi.fn(async () => undefined) }));

const ME = "@ana:hs";
const BRUNO = "@bruno:hs";
const MIN = 60000;
// Yesterday at noon: the messages stay on one day whatever the hour the tests run, so no day divider splits them.
const noon = new Date();
noon.setDate(noon.getDate() - 1);
noon.setHours(12, 0, 0, 0);
const start = noon.getTime();

function text(id: string, sender: string, minute: number, roomId = "!r", ts = start + minute * MIN): EventLike & { getRoomId(): string } {
  return {
    getId: () => id,
    getRoomId: () => roomId,
    getType: () => "m.room.message",
    getSender: () => sender,
    getTs: () => ts,
    getContent: () => ({ msgtype: "m.text", body: `texto ${id}` }),
    getWireContent: () => ({ msgtype: "m.text", body: `texto ${id}` }),
    isRedacted: () => false,
    isDecryptionFailure: () => false,
  };
}

let events: ReturnType<typeof text>[];
let otherEvents: ReturnType<typeof text>[];
const receipts = vi.fn(async () => ({}));

// The token the homeserver gave to page further back; null once the room's start is reached.
let backToken: string | null;

function fakeRoom(roomId: string, timeline: () => ReturnType<typeof text>[]) {
  return {
    roomId,
    name: "Sala",
    getLiveTimeline: () => ({ getEvents: timeline, getPaginationToken: () => backToken }),
    getJoinedMembers: () => [ME, BRUNO].map((userId) => ({ userId, name: userId === ME ? "Ana" : "Bruno" })),
    getMembers: () => [],
    getMember: (userId: string) => ({ userId, name: userId === ME ? "Ana" : "Bruno" }),
    hasUserReadEvent: () => false,
    getEventReadUpTo: () => "$1",
    getReadReceiptForUserId: () => null,
    loadMembersIfNeeded: async () => false,
    getMyMembership: () => "join",
    getUnreadNotificationCount: () => 0,
    getLastActiveTimestamp: () => 0,
    currentState: { getStateEvents: () => null },
  };
}

function fakeClient() {
  const room = fakeRoom("!r", () => events);
  const other = fakeRoom("!o", () => otherEvents);
  return {
    getUserId: () => ME,
    getRoom: (id: string) => (id === "!r" ? room : id === "!o" ? other : null),
    getRooms: () => [room, other],
    sendReadReceipt: receipts,
    redactEvent: vi.fn(async () => ({})),
    sendTyping: vi.fn(async () => ({})),
  };
}

const chat = (roomId: string | null) => ({ id: "c1", kind: "direct", name: "Bruno", avatar_url: null, member_count: 2, unread: 0, matrix_room_id: roomId });

let client: ReturnType<typeof fakeClient>;
beforeEach(() => {
  localStorage.clear();
  events = [text("$1", ME, 0), text("$2", BRUNO, 1), text("$3", BRUNO, 2)];
  otherEvents = [];
  backToken = "t1";
  client = fakeClient();
  setMatrixClientForTests(client as never);
  vi.spyOn(document, "hasFocus").mockReturnValue(true);
});
afterEach(() => {
  resetMatrixSessionForTests();
  vi.restoreAllMocks();
  receipts.mockClear();
});

const update = () => act(() => dispatch(client as never, events[events.length - 1] as never));

describe("ChatView", () => {
  it("marks where the unread messages began and keeps it there after the receipt and new messages", async () => {
    const { container } = render(<ChatView chat={chat("!r")} ready myId="u-ana" />);
    const before = () => container.querySelector(".chat-divider.unread")?.parentElement?.querySelector(".msg-row")?.id;
    expect(before()).toBe("msg-$2");
    expect(receipts).toHaveBeenCalledTimes(1);

    events.push(text("$4", BRUNO, 3));
    update();
    expect(await screen.findByText("texto $4")).toBeTruthy();
    expect(before()).toBe("msg-$2");
    expect(receipts).toHaveBeenCalledTimes(2);
  });

  it("after a sync cut short, loading the older messages moves the unread mark to the first one really unread", async () => {
    // Ana had read $1; the sync after the gap brought only $4 and $5, and her receipt moves on to $5 at once.
    let readUpTo = "$1";
    const room = client.getRoom("!r") as unknown as Record<string, unknown>;
    room.getEventReadUpTo = () => readUpTo;
    room.getReadReceiptForUserId = () => ({ data: { ts: start } });
    receipts.mockImplementation(async () => {
      readUpTo = events.at(-1)?.getId() ?? readUpTo;
      return {};
    });
    events = [text("$4", BRUNO, 3), text("$5", BRUNO, 4)];
    (client as unknown as Record<string, unknown>).scrollback = vi.fn(async () => {
      events = [text("$1", ME, 0), text("$2", BRUNO, 1), text("$3", BRUNO, 2), ...events];
    });
    const { container } = render(<ChatView chat={chat("!r")} ready myId="u-ana" />);
    const before = () => container.querySelector(".chat-divider.unread")?.parentElement?.querySelector(".msg-row")?.id;
    expect(before()).toBe("msg-$4");
    fireEvent.click(screen.getByRole("button", { name: "Carregar mensagens anteriores" }));
    expect(await screen.findByText("texto $2")).toBeTruthy();
    await waitFor(() => expect(before()).toBe("msg-$2"));
    expect(container.querySelectorAll(".chat-divider.unread")).toHaveLength(1);
  });

  it("a room update without a new event sends no further receipt (a receipt is itself an update)", () => {
    render(<ChatView chat={chat("!r")} ready myId="u-ana" />);
    for (let i = 0; i < 5; i++) update();
    expect(receipts).toHaveBeenCalledTimes(1);
  });

  it("what arrives in the open room while the window has no focus is read when the focus comes back, a call's signalling too", () => {
    render(<ChatView chat={chat("!r")} ready myId="u-ana" />);
    expect(receipts).toHaveBeenCalledTimes(1);
    vi.mocked(document.hasFocus).mockReturnValue(false);
    events.push(text("$4", BRUNO, 3));
    update();
    expect(receipts).toHaveBeenCalledTimes(1);
    vi.mocked(document.hasFocus).mockReturnValue(true);
    act(() => void window.dispatchEvent(new Event("focus")));
    expect(receipts).toHaveBeenCalledTimes(2);
    expect(receipts.mock.calls[1]).toEqual([events[3]]);

    // The homeserver counts a call's events unread like messages, and they reach the page as call signals only.
    const hangup = { ...text("$5", BRUNO, 4), getType: () => "m.call.hangup", getContent: () => ({ call_id: "c1" }) };
    events.push(hangup);
    act(() => dispatch(client as never, hangup as never));
    expect(receipts).toHaveBeenCalledTimes(3);
    expect(receipts.mock.calls[2]).toEqual([hangup]);
  });

  it("groups Bruno's two messages a minute apart under one head", () => {
    const { container } = render(<ChatView chat={chat("!r")} ready myId="u-ana" />);
    expect([...container.querySelectorAll(".msg-row")].map((row) => row.classList.contains("grouped"))).toEqual([false, false, true]);
  });

  it("a draft belongs to the person who typed it: another account on this PC opens the same room empty", () => {
    const field = () => screen.getByRole("textbox", { name: "Mensagem para Bruno" }) as HTMLTextAreaElement;
    const open = (myId: string) => render(<ChatView chat={chat("!r")} ready myId={myId} />);
    let view = open("u-ana");
    fireEvent.change(field(), { target: { value: "rascunho da Ana" } });
    view.unmount();
    view = open("u-bruno");
    expect(field().value).toBe("");
    fireEvent.change(field(), { target: { value: "do Bruno" } });
    view.unmount();
    view = open("u-ana");
    expect(field().value).toBe("rascunho da Ana");
    view.unmount();
    open("u-bruno");
    expect(field().value).toBe("do Bruno");
  });

  it("senders known to the service show with their display name and avatar", () => {
    const people = { [BRUNO]: { name: "Bruno Costa", avatarUrl: "https://cdn.example/b.png" } };
    const { container } = render(<ChatView chat={chat("!r")} ready myId="u-ana" people={people} />);
    expect(screen.getByRole("article", { name: "Bruno Costa: texto $2" })).toBeTruthy();
    expect(container.querySelector("#msg-\\$2 img.avatar")?.getAttribute("src")).toContain("cdn.example/b.png");
  });

  it("twenty messages of another room in a burst, while the window has no focus, raise one notification: the latest", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    try {
      const squad = { id: "c2", kind: "squad", name: "#geral", avatar_url: null, member_count: 3, unread: 0, matrix_room_id: "!o" };
      vi.mocked(apiRequest).mockResolvedValueOnce({ chats: [chat("!r"), squad] });
      render(<ChatView chat={chat("!r")} ready myId="u-ana" />);
      await act(async () => undefined); // the chat list arrives
      vi.mocked(document.hasFocus).mockReturnValue(false);
      for (let i = 1; i <= 20; i++) {
        vi.advanceTimersByTime(10);
        otherEvents.push(text(`$o${i}`, BRUNO, 0, "!o", Date.now()));
        act(() => dispatch(client as never, otherEvents[otherEvents.length - 1] as never));
      }
      await vi.dynamicImportSettled(); // the notification module loads on first use
      expect(notifyDesktop).not.toHaveBeenCalled(); // the burst is still gathering
      act(() => vi.advanceTimersByTime(NOTICE_BURST_MS));
      await vi.dynamicImportSettled(); // the notification module loads on first use
      expect(vi.mocked(notifyDesktop).mock.calls).toEqual([["#geral", "Bruno: texto $o20"]]);
    } finally {
      vi.useRealTimers();
      vi.mocked(notifyDesktop).mockClear();
    }
  });

  it("the line about an unsent message goes once none is left unsent", async () => {
    const unsent: EventLike & { getRoomId(): string } = { ...text("~!r:t1", ME, 3), status: "not_sent" };
    vi.mocked(sendText).mockImplementationOnce(async () => {
      events.push(unsent);
      update();
      throw new UnsentMessageError(unsent.getId()!, new Error("502"));
    });
    render(<ChatView chat={chat("!r")} ready myId="u-ana" />);
    const field = screen.getByRole("textbox", { name: "Mensagem para Bruno" });
    fireEvent.change(field, { target: { value: "texto ~!r:t1" } });
    fireEvent.keyDown(field, { key: "Enter" });
    const line = /A mensagem não foi enviada/;
    expect(await screen.findByText(line)).toBeTruthy();
    expect(screen.getByText("Não enviada")).toBeTruthy();
    update();
    expect(screen.getByText(line)).toBeTruthy();

    unsent.status = null; // resent on its own
    update();
    await waitFor(() => expect(screen.queryByText(line)).toBeNull());
  });

  it("offers older messages only while the room has some before the loaded ones", () => {
    const older = () => screen.queryByRole("button", { name: "Carregar mensagens anteriores" });
    events = [];
    const view = render(<ChatView chat={chat("!r")} ready myId="u-ana" />);
    expect(older()).toBeTruthy();
    expect(screen.getByText("Sem mensagens carregadas ainda.")).toBeTruthy();
    view.unmount();

    // An empty channel whose start the homeserver has given: nothing older to ask for.
    backToken = null;
    render(<ChatView chat={chat("!r")} ready myId="u-ana" />);
    expect(older()).toBeNull();
    expect(screen.getByText("Sem mensagens carregadas ainda.")).toBeTruthy();
  });

  it.each([
    [null, true, "Sem mensagens carregadas ainda."],
    ["!r", false, "Conectando…"],
  ])("room %s, ready %s: %s", (roomId, ready, line) => {
    render(<ChatView chat={chat(roomId)} ready={ready} myId="u-ana" />);
    expect(screen.getByText(line)).toBeTruthy();
    expect(screen.queryByRole("article")).toBeNull();
  });
});
