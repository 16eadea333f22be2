import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ChatList } from "./ChatList";
import { toggleSaved } from "./stores";

const answers: { value: unknown }[] = [];
vi.mock("../service/api", () => ({
  apiRequest: vi.fn(async () => {
    const next = answers.shift();
    if (next?.value instanceof Error) throw next.value;
    return next?.value;
  }),
  errorText: (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback),
}));
type AuthorOpener = (sender: string, x: number, y: number) => void;
let openAuthor: AuthorOpener | undefined;
vi.mock("./ChatView", () => ({
  ChatView: ({ chat, onAuthor }: { chat: { name: string }; onAuthor?: AuthorOpener }) => {
    openAuthor = onAuthor;
    return <h1>chat {chat.name}</h1>;
  },
}));
vi.mock("../profile/ProfileCard", () => ({
  ProfileCard: ({ userId, anchor }: { userId: string; anchor: { x: number; y: number } }) => (
    <div role="dialog">
      card {userId} at {anchor.x},{anchor.y}
    </div>
  ),
}));

const CHATS = {
  chats: [
    { id: "d1", kind: "direct", name: "Bruno", unread: 3, matrix_room_id: "!d" },
    { id: "s1", kind: "squad", name: "Squad Demo", member_count: 3, unread: 0, matrix_room_id: "!s" },
  ],
};

beforeEach(() => {
  localStorage.clear();
  answers.length = 0;
  openAuthor = undefined;
});

describe("ChatList", () => {
  it("lists direct and squad chats with their counts; a query filters both panels", async () => {
    answers.push({ value: CHATS });
    const onSelect = vi.fn();
    render(<ChatList ready myId="u-ana" chatId={null} onSelect={onSelect} />);
    expect(await screen.findByText("2 no total")).toBeTruthy();
    const direct = screen.getByRole("region", { name: "Mensagens diretas" });
    expect(within(direct).getByText("3")).toBeTruthy();
    expect(within(screen.getByRole("region", { name: "Chats de squad" })).getByText("Chat do squad · 3 membros")).toBeTruthy();
    fireEvent.click(within(direct).getByRole("button", { name: /Bruno/ }));
    expect(onSelect).toHaveBeenCalledWith("d1");
    fireEvent.change(screen.getByRole("searchbox", { name: "Buscar conversas" }), { target: { value: "SQUAD" } });
    expect(within(direct).getByText("Ninguém com esse nome.")).toBeTruthy();
    expect(within(screen.getByRole("region", { name: "Chats de squad" })).getByText("Squad Demo")).toBeTruthy();
  });

  it("a chat id the list does not hold shows the list, one it holds shows that chat", async () => {
    answers.push({ value: CHATS });
    const { rerender } = render(<ChatList ready myId="u-ana" chatId="sumiu" onSelect={() => {}} />);
    expect(await screen.findByText("2 no total")).toBeTruthy();
    answers.push({ value: CHATS });
    rerender(<ChatList ready myId="u-ana" chatId="s1" onSelect={() => {}} />);
    expect(await screen.findByRole("heading", { name: "chat Squad Demo" })).toBeTruthy();
  });

  it("a failed load says so in a note a click dismisses", async () => {
    answers.push({ value: new Error("") });
    render(<ChatList ready myId="u-ana" chatId={null} onSelect={() => {}} />);
    const note = await screen.findByRole("alert");
    expect(note.textContent).toBe("Não foi possível carregar as conversas.");
    fireEvent.click(note);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("the saved panel counts every entry, shows the first 50, opens a chat and follows removals", async () => {
    answers.push({ value: CHATS });
    for (let i = 0; i < 55; i++) {
      toggleSaved("u-ana", { chatId: "d1", chatName: "Bruno", roomId: "!d", messageId: `$${i}`, senderName: "Bruno", text: `msg ${i}`, messageTs: 1 });
    }
    const onSelect = vi.fn();
    render(<ChatList ready myId="u-ana" chatId={null} onSelect={onSelect} />);
    const panel = screen.getByRole("region", { name: "Mensagens salvas" });
    expect(within(panel).getByRole("heading").textContent).toBe("Mensagens salvas 55");
    expect(within(panel).getAllByRole("button", { name: "Tirar das salvas" })).toHaveLength(50);
    fireEvent.click(within(panel).getByText("msg 54"));
    expect(onSelect).toHaveBeenCalledWith("d1");
    fireEvent.click(within(panel).getAllByRole("button", { name: "Tirar das salvas" })[0]!);
    expect(within(panel).getByRole("heading").textContent).toBe("Mensagens salvas 54");
  });

  it("a saved message's link and spoiler work on their own, outside the button that opens the chat", async () => {
    answers.push({ value: CHATS });
    toggleSaved("u-ana", { chatId: "d1", chatName: "Bruno", roomId: "!d", messageId: "$1", senderName: "Bruno", text: "veja https://mirevalta.test/x ||fim||", messageTs: 1 });
    const onSelect = vi.fn();
    render(<ChatList ready myId="u-ana" chatId={null} onSelect={onSelect} />);
    const panel = screen.getByRole("region", { name: "Mensagens salvas" });
    const link = within(panel).getByRole("link");
    const spoiler = within(panel).getByRole("button", { name: /Spoiler/ });
    for (const inner of [link, spoiler]) expect(inner.parentElement!.closest("button")).toBeNull();
    fireEvent.click(spoiler);
    expect(onSelect).not.toHaveBeenCalled();
    fireEvent.click(within(panel).getByRole("button", { name: /^Bruno · Bruno ·/ }));
    expect(onSelect).toHaveBeenCalledTimes(1);
  });

  it("in a direct chat the other person's name opens their card; nobody else's does", async () => {
    const direct = { id: "d1", kind: "direct", name: "Bruno", matrix_room_id: "!d", user_id: "u-bruno", matrix_id: "@bruno:mirevalta.test" };
    answers.push({ value: { chats: [direct] } });
    render(<ChatList ready myId="u-ana" chatId="d1" onSelect={() => {}} />);
    expect(await screen.findByRole("heading", { name: "chat Bruno" })).toBeTruthy();
    act(() => openAuthor!("@ana:mirevalta.test", 10, 20));
    act(() => openAuthor!("@intruso:mirevalta.test", 10, 20));
    expect(screen.queryByRole("dialog")).toBeNull();
    act(() => openAuthor!("@bruno:mirevalta.test", 300, 400));
    expect(screen.getByRole("dialog").textContent).toBe("card u-bruno at 300,400");
  });

  it.each([
    ["a squad chat", { id: "s1", kind: "squad", name: "Squad", matrix_room_id: "!s", user_id: "u-bruno", matrix_id: "@bruno:mirevalta.test" }],
    ["a direct chat that does not name the person", { id: "s1", kind: "direct", name: "Bruno", matrix_room_id: "!d" }],
  ])("%s gives the chat view no author opener", async (_label, chat) => {
    answers.push({ value: { chats: [chat] } });
    render(<ChatList ready myId="u-ana" chatId="s1" onSelect={() => {}} />);
    expect(await screen.findByRole("heading", { name: `chat ${chat.name}` })).toBeTruthy();
    expect(openAuthor).toBeUndefined();
  });
});
