import { render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { MessageRow, type RowHandlers } from "./MessageRow";
import type { ChatItem } from "./model";
import { clockTime } from "./timeline";

const handlers = new Proxy({}, { get: () => vi.fn() }) as RowHandlers;
const ts = new Date(2026, 11, 16, 21, 7).getTime();
const item = {
  id: "$b",
  sender: "@bruno:hs",
  senderName: "Bruno",
  ts,
  mine: false,
  reactions: [],
  threadCount: 0,
  mentionsMe: false,
  kind: "text",
  body: "fechado",
  replyTo: { eventId: "$a", senderName: "Ana", body: "**bora** ||o chefe morre no fim||" },
} as ChatItem;

// The time as the person sees it: everything painted in the row, leaving out what is there for screen readers only.
function shownText(row: HTMLElement): string {
  const copy = row.cloneNode(true) as HTMLElement;
  for (const hidden of copy.querySelectorAll(".visually-hidden")) hidden.remove();
  return copy.textContent ?? "";
}

describe("MessageRow", () => {
  it.each([false, true])("shows the message's time once (grouped %s)", (grouped) => {
    const { container } = render(
      <MessageRow item={item} grouped={grouped} pinned={false} saved={false} selecting={false} selected={false} handlers={handlers} onToggleSelect={vi.fn()} />,
    );
    const row = container.querySelector<HTMLElement>(".msg-row")!;
    expect(shownText(row).split(clockTime(ts)).length - 1).toBe(1);
  });

  it("quotes the answered message as plain text with its spoiler still hidden", () => {
    const { container } = render(
      <MessageRow item={item} grouped={false} pinned={false} saved={false} selecting={false} selected={false} handlers={handlers} onToggleSelect={vi.fn()} />,
    );
    const quote = container.querySelector(".msg-quote")!;
    expect(quote.textContent).toBe("Ana bora (spoiler)");
  });
});
