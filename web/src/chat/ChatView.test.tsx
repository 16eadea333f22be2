import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { dispatch, resetMatrixSessionForTests, setMatrixClientForTests, UnsentMessageError } from "../matrix/session";
import { ChatView } from "./ChatView";
import type { EventLike } from "./model";
import { sendText } from "./operations";

vi.mock("./operations", async (original) => ({ ...(await original<typeof import("./operations")>()), sendText: vi.fn() }));

vi.mock("../service/api", () => ({
  apiRequest: vi.fn(async () => ({ chats: [] })),
  errorText: (_e: unknown, fallback: string) => fallback,
}));

const ME = "@ana:hs";
const BRUNO = "@bruno:hs";
const MIN = 60000;
// Yesterday at noon: the messages stay on one day whatever the hour the tests run, so no day divider splits them.
const noon = new Date();
noon.setDate(noon.getDate() - 1);
noon.setHours(12, 0, 0, 0);
const start = noon.getTime();

function text(id: string, sender: string, minute: number): EventLike & { getRoomId(): string } {
  return {
    getId: () => id,
    getRoomId: () => "!r",
    getType: () => "m.room.message",
    getSender: () => sender,
    getTs: () => start + minute * MIN,
    getContent: () => ({ msgtype: "m.text", body: `texto ${id}` }),
    getWireContent: () => ({ msgtype: "m.text", body: `texto ${id}` }),
    isRedacted: () => false,
    isDecryptionFailure: () => false,
  };
}

let events: ReturnType<typeof text>[];
const receipts = vi.fn(async () => ({}));

function fakeClient() {
  const room = {
    roomId: "!r",
    name: "Sala",
    getLiveTimeline: () => ({ getEvents: () => events }),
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
  return {
    getUserId: () => ME,
    getRoom: (id: string) => (id === "!r" ? room : null),
    getRooms: () => [room],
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

  it("a room update without a new event sends no further receipt (a receipt is itself an update)", () => {
    render(<ChatView chat={chat("!r")} ready myId="u-ana" />);
    for (let i = 0; i < 5; i++) update();
    expect(receipts).toHaveBeenCalledTimes(1);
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

  it.each([
    [null, true, "Sem mensagens carregadas ainda."],
    ["!r", false, "Conectando…"],
  ])("room %s, ready %s: %s", (roomId, ready, line) => {
    render(<ChatView chat={chat(roomId)} ready={ready} myId="u-ana" />);
    expect(screen.getByText(line)).toBeTruthy();
    expect(screen.queryByRole("article")).toBeNull();
  });
});
