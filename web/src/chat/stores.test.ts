import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const sendText = vi.fn();
let clientRunning = true;
vi.mock("./operations", () => ({ sendText: (...args: unknown[]) => sendText(...args) }));
vi.mock("../matrix/session", async (original) => ({
  ...(await original<typeof import("../matrix/session")>()),
  getMatrixClient: () => (clientRunning ? {} : null),
}));

import { onToasts, resetToastsForTests, type Toast } from "../notices/toast";
import { resetScheduledSenderForTests, sendDueScheduled, startScheduledSender } from "./scheduledSender";
import {
  SAVED_FULL,
  SCHEDULED_FULL,
  addScheduled,
  expiryLabel,
  expiryRemaining,
  expirySetting,
  isSaved,
  loadDraft,
  loadSaved,
  loadScheduled,
  nextExpiryChoice,
  onSavedChange,
  onScheduledChange,
  removeScheduled,
  saveDraft,
  setExpirySetting,
  toggleSaved,
} from "./stores";

const entry = (messageId: string) => ({
  chatId: "c1",
  chatName: "Bruno",
  roomId: "!r:hs",
  messageId,
  senderName: "Bruno",
  text: "oi",
  messageTs: 1,
});

describe("drafts and expiry choices", () => {
  it("a draft of spaces removes it; surrounding spaces are kept", () => {
    saveDraft("u-ana", "!r", "  oi  ");
    expect(loadDraft("u-ana", "!r")).toBe("  oi  ");
    saveDraft("u-ana", "!r", "   ");
    expect(localStorage.getItem("mirevalta:draft:u-ana:!r")).toBeNull();
    expect(loadDraft("u-ana", "!r")).toBe("");
  });

  it.each([
    ["3600", 3600],
    ["120", 0],
    ["abc", 0],
    ["", 0],
  ])("stored %j reads as %d", (stored, value) => {
    localStorage.setItem("mirevalta:ephemeral:u1:c1", stored);
    expect(expirySetting("u1", "c1")).toBe(value);
  });

  it("writes the choice as decimal text and cycles through the four choices", () => {
    setExpirySetting("u1", "c1", 86400);
    expect(localStorage.getItem("mirevalta:ephemeral:u1:c1")).toBe("86400");
    expect([0, 3600, 86400, 604800].map(nextExpiryChoice)).toEqual([3600, 86400, 604800, 0]);
    expect([0, 3600, 86400, 604800, 5].map(expiryLabel)).toEqual([
      "Desligadas",
      "Somem em 1 hora",
      "Somem em 24 horas",
      "Somem em 7 dias",
      "Somem em 7 dias",
    ]);
  });

  it.each([
    [10_000, "1 min"],
    [59 * 60000, "59 min"],
    [60 * 60000, "1 h"],
    [47 * 3600000, "47 h"],
    [48 * 3600000, "2 d"],
    [-5000, "1 min"],
  ])("remaining %d ms reads %j", (left, label) => {
    expect(expiryRemaining(1_000_000 + left, 1_000_000)).toBe(label);
  });
});

describe("saved messages", () => {
  it("toggles, keeps newest first, notifies, and tolerates damaged data", () => {
    const heard = vi.fn();
    onSavedChange(heard);
    expect(toggleSaved("u1", entry("$a"))).toBe(true);
    expect(toggleSaved("u1", entry("$b"))).toBe(true);
    expect(loadSaved("u1").map((saved) => saved.key)).toEqual(["!r:hs:$b", "!r:hs:$a"]);
    expect(isSaved("u1", "!r:hs", "$a")).toBe(true);
    expect(toggleSaved("u1", entry("$a"))).toBe(false);
    expect(isSaved("u1", "!r:hs", "$a")).toBe(false);
    expect(heard).toHaveBeenCalledTimes(3);

    localStorage.setItem("mirevalta:saved-messages:u1", JSON.stringify([1, null, { key: 2 }, { key: "k" }]));
    expect(loadSaved("u1")).toEqual([{ key: "k" }]);
    localStorage.setItem("mirevalta:saved-messages:u1", "{broken");
    expect(loadSaved("u1")).toEqual([]);
  });

  it("a full list refuses the 501st entry instead of dropping the oldest", () => {
    const full = Array.from({ length: 500 }, (_, i) => ({ ...entry(`$${i}`), key: `!r:hs:$${i}`, savedAt: i }));
    localStorage.setItem("mirevalta:saved-messages:u1", JSON.stringify(full));
    expect(() => toggleSaved("u1", entry("$new"))).toThrow(SAVED_FULL);
    expect(loadSaved("u1")).toHaveLength(500);
    expect(toggleSaved("u1", entry("$0"))).toBe(false);
  });
});

describe("scheduled messages and their sender", () => {
  const toasts: (readonly Toast[])[] = [];

  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(100_000);
    sendText.mockReset();
    clientRunning = true;
    resetToastsForTests();
    toasts.length = 0;
    onToasts((list) => toasts.push(list));
  });

  afterEach(() => {
    resetScheduledSenderForTests();
    vi.useRealTimers();
  });

  const schedule = (sendAt: number, body = "oi") =>
    addScheduled("u1", { chatId: "c1", chatName: "Bruno", roomId: "!r:hs", body, mentions: ["@b:hs"], sendAt });

  it("keeps the list sorted by time, drops damaged entries and refuses the 51st", () => {
    const heard = vi.fn();
    onScheduledChange(heard);
    schedule(300);
    const first = schedule(200);
    expect(loadScheduled("u1").map((m) => m.sendAt)).toEqual([200, 300]);
    expect(first.attempts).toBe(0);
    removeScheduled("u1", first.id);
    expect(loadScheduled("u1").map((m) => m.sendAt)).toEqual([300]);
    expect(heard).toHaveBeenCalledTimes(3);

    localStorage.setItem("mirevalta:scheduled-messages:u1", JSON.stringify([{ id: "a", sendAt: "1" }, { id: "b", sendAt: 1 }]));
    expect(loadScheduled("u1").map((m) => m.id)).toEqual(["b"]);

    localStorage.removeItem("mirevalta:scheduled-messages:u1");
    for (let i = 0; i < 50; i++) schedule(1000 + i);
    expect(() => schedule(5)).toThrow(SCHEDULED_FULL);
    expect(loadScheduled("u1")).toHaveLength(50);
  });

  it("sends what is due with only its mentions, on time, and says so", async () => {
    sendText.mockResolvedValue("$sent");
    schedule(100_000 + 20_000, "depois");
    schedule(90_000, "agora");
    startScheduledSender("u1");
    await vi.advanceTimersByTimeAsync(0);
    expect(sendText.mock.calls).toEqual([["!r:hs", "agora", { mentions: ["@b:hs"] }]]);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(sendText).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(sendText).toHaveBeenCalledTimes(2);
    expect(loadScheduled("u1")).toEqual([]);
    expect(toasts.at(-1)?.map((t) => [t.title, t.kind])).toContainEqual(["Mensagem agendada enviada para Bruno.", "info"]);
  });

  it("drops a message after its fifth failure, about a minute after its time", async () => {
    sendText.mockRejectedValue(new Error("recusado"));
    schedule(100_000);
    startScheduledSender("u1");
    await vi.advanceTimersByTimeAsync(0);
    expect(loadScheduled("u1")[0]!.attempts).toBe(1);
    await vi.advanceTimersByTimeAsync(45_000);
    expect(loadScheduled("u1")[0]!.attempts).toBe(4);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(sendText).toHaveBeenCalledTimes(5);
    expect(loadScheduled("u1")).toEqual([]);
    expect(toasts.at(-1)?.map((t) => [t.title, t.kind])).toContainEqual([
      "Não foi possível enviar a mensagem agendada para Bruno.",
      "error",
    ]);
  });

  it("does nothing without a client, skips overlapping runs, and one sender per user", async () => {
    schedule(50_000);
    clientRunning = false;
    await sendDueScheduled("u1");
    expect(sendText).not.toHaveBeenCalled();

    clientRunning = true;
    let finish: (value: string) => void = () => undefined;
    sendText.mockImplementation(() => new Promise<string>((resolve) => (finish = resolve)));
    const run = sendDueScheduled("u1");
    await sendDueScheduled("u1");
    expect(sendText).toHaveBeenCalledTimes(1);
    finish("$x");
    await run;

    vi.clearAllTimers(); // the toast's own timer
    const stop = startScheduledSender("u2");
    const again = startScheduledSender("u2");
    again();
    expect(vi.getTimerCount()).toBe(1);
    stop();
    expect(vi.getTimerCount()).toBe(0);
  });
});
