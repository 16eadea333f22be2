import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { dismissToast, onToasts, resetToastsForTests, showError, showToast, type Toast } from "./toast";

let shown: readonly Toast[] = [];

beforeEach(() => {
  vi.useFakeTimers();
  resetToastsForTests();
  onToasts((list) => (shown = list));
});
afterEach(() => vi.useRealTimers());

describe("toast queue", () => {
  it("five toasts in a row leave the last four, ids counting up", () => {
    const ids = [1, 2, 3, 4, 5].map((n) => showToast(`aviso ${n}`));
    expect(ids[4]! - ids[0]!).toBe(4);
    expect(shown.map((t) => t.title)).toEqual(["aviso 2", "aviso 3", "aviso 4", "aviso 5"]);
    expect(shown[0]!.kind).toBe("ok");
  });

  it.each([
    ["a plain notice", { title: "ok" }, 3500],
    ["an error", { title: "erro", kind: "error" as const }, 6000],
    ["one with actions and no ttl", { title: "?", actions: [{ label: "Sim", run: () => {} }] }, 20000],
    ["one with its own ttl", { title: "voz", kind: "voice" as const, ttl: 45000 }, 45000],
  ])("%s lives %i ms", (_name, toast, ms) => {
    showToast(toast);
    vi.advanceTimersByTime(ms - 1);
    expect(shown).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(shown).toHaveLength(0);
  });

  it("ttl 0 stays until dismissed; an early dismissal leaves the timer nothing to do", () => {
    const keep = showToast({ title: "fica", ttl: 0 });
    const early = showToast("sai cedo");
    dismissToast(early);
    vi.advanceTimersByTime(600000);
    expect(shown.map((t) => t.id)).toEqual([keep]);
    dismissToast(keep);
    expect(shown).toEqual([]);
  });

  it("showError uses the error's message, else the fallback", () => {
    showError(new Error("Sem permissão."));
    showError("texto solto");
    showError({}, "Não deu.");
    expect(shown.map((t) => [t.kind, t.title])).toEqual([
      ["error", "Sem permissão."],
      ["error", "Não foi possível concluir."],
      ["error", "Não deu."],
    ]);
  });
});
