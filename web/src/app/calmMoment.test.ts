import { afterEach, describe, expect, it, vi } from "vitest";
import { isCalm } from "./calmMoment";

const idle = { joined: false, joining: false };

afterEach(() => {
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

describe("a calm moment for a notice nobody asked for", () => {
  it.each([
    ["nothing under way", "idle", idle, "<main><button>Início</button></main>", true],
    ["after a call ended", "ended", idle, "", true],
    ["a one-to-one call ringing", "incoming", idle, "", false],
    ["a one-to-one call under way", "active", idle, "", false],
    ["in the voice room", "idle", { joined: true, joining: false }, "", false],
    ["joining the voice room", "idle", { joined: false, joining: true }, "", false],
    ["a dialog open", "idle", idle, '<div role="dialog">Nova partida</div>', false],
    ["a menu open", "idle", idle, '<div role="menu"></div>', false],
    ["typing in the composer", "idle", idle, '<textarea autofocus aria-label="Mensagem"></textarea>', false],
  ])("%s", (_case, callPhase, voice, html, calm) => {
    vi.spyOn(document, "hasFocus").mockReturnValue(true);
    document.body.innerHTML = html;
    document.querySelector<HTMLElement>("[autofocus]")?.focus();
    expect(isCalm({ callPhase, voice, doc: document })).toBe(calm);
  });

  it("is never while the window is behind another", () => {
    vi.spyOn(document, "hasFocus").mockReturnValue(false);
    expect(isCalm({ callPhase: "idle", voice: idle, doc: document })).toBe(false);
  });
});
