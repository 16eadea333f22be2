import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { CallPanel, type CallController } from "./CallPanel";
import { clockText } from "./callText";
import { initialCallState, type CallState } from "./callState";
import { useEscapeLayer } from "../ui/escapeLayer";

// The page's test document has no media streams to play: a video stands in with its name.
vi.mock("./CallVideo", () => ({ CallVideo: ({ label }: { label?: string }) => <video aria-label={label} /> }));

function controller(first: Partial<CallState>) {
  let listener: (s: CallState) => void = () => {};
  let state: CallState = { ...initialCallState(), peerName: "Bruno", ...first };
  const call = {
    screenProfile: "sharp",
    subscribe: (l: (s: CallState) => void) => {
      listener = l;
      l(state);
      return () => {};
    },
    accept: vi.fn(async () => {}),
    decline: vi.fn(),
    hangup: vi.fn(),
    setMic: vi.fn(),
    startSharing: vi.fn(async () => true),
    stopSharing: vi.fn(),
  };
  const push = (patch: Partial<CallState>) =>
    act(() => {
      state = { ...state, ...patch };
      listener(state);
    });
  return { call: call as unknown as CallController & typeof call, push };
}

const buttons = () => screen.queryAllByRole("button").map((b) => b.getAttribute("aria-label") ?? b.textContent?.trim());

afterEach(() => {
  vi.useRealTimers();
});

describe("call panel", () => {
  it("shows nothing while idle", () => {
    const { container } = render(<CallPanel call={controller({ phase: "idle" }).call} />);
    expect(container.innerHTML).toBe("");
  });

  it.each([
    [{ hasVideo: false }, "Chamada de voz recebida", ["Recusar", "Atender"]],
    [{ hasVideo: true }, "Chamada de vídeo recebida", ["Recusar", "Com vídeo", "Atender"]],
  ])("a ringing call %o offers only answering and declining", (extra, text, want) => {
    const { call } = controller({ phase: "incoming", ...extra });
    render(<CallPanel call={call} />);
    expect(screen.getByRole("status").textContent).toBe(text);
    expect(buttons()).toEqual(want);
    fireEvent.click(screen.getByRole("button", { name: extra.hasVideo ? "Com vídeo" : "Atender" }));
    expect(call.accept).toHaveBeenCalledWith(extra.hasVideo);
  });

  it("a voice call has no sharing button; a video call switches between sharing and not", () => {
    const { call, push } = controller({ phase: "active", connectedAt: Date.now(), hasVideo: false });
    render(<CallPanel call={call} />);
    expect(buttons()).toEqual(["Silenciar microfone", "Modo mini", "Encerrar"]);
    push({ hasVideo: true });
    fireEvent.click(screen.getByRole("button", { name: "Transmitir tela" }));
    expect(call.startSharing).toHaveBeenCalled();
    push({ sharing: true, micOn: false });
    expect(screen.getByRole("status").textContent).toBe("00:00 · transmitindo (Nítido)");
    const mic = screen.getByRole("button", { name: "Ativar microfone" });
    expect(mic.getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(mic);
    expect(call.setMic).toHaveBeenCalledWith(true);
    fireEvent.click(screen.getByRole("button", { name: "Parar transmissão" }));
    expect(call.stopSharing).toHaveBeenCalled();
  });

  it("the other side's picture can fill the window and go back, by its button, a double click or Escape", () => {
    const remote = { getVideoTracks: () => [{}], getAudioTracks: () => [], getTracks: () => [] } as unknown as MediaStream;
    const { call, push } = controller({ phase: "active", connectedAt: Date.now(), hasVideo: true, remote });
    render(<CallPanel call={call} />);
    const panel = screen.getByRole("region", { name: "Chamada" });
    fireEvent.click(screen.getByRole("button", { name: "Ampliar" }));
    expect(panel.className).toContain("call-large");
    fireEvent.keyDown(document, { key: "Escape" });
    expect(panel.className).not.toContain("call-large");
    fireEvent.doubleClick(panel.querySelector(".call-stage")!);
    expect(screen.getByRole("button", { name: "Reduzir" }).getAttribute("aria-pressed")).toBe("true");
    // A call that ends goes back to the corner; a voice call has nothing to enlarge.
    push({ phase: "ended" });
    expect(panel.className).not.toContain("call-large");
    push({ phase: "active", hasVideo: false });
    expect(screen.queryByRole("button", { name: "Ampliar" })).toBeNull();
  });

  it("Escape takes the enlarged picture back without closing a layer open beneath it", () => {
    const remote = { getVideoTracks: () => [{}], getAudioTracks: () => [], getTracks: () => [] } as unknown as MediaStream;
    const { call } = controller({ phase: "active", connectedAt: Date.now(), hasVideo: true, remote });
    const closeBeneath = vi.fn();
    function Beneath() {
      useEscapeLayer(true, closeBeneath);
      return null;
    }
    render(
      <>
        <Beneath />
        <CallPanel call={call} />
      </>,
    );
    const panel = screen.getByRole("region", { name: "Chamada" });
    fireEvent.click(screen.getByRole("button", { name: "Ampliar" }));
    fireEvent.keyDown(document, { key: "Escape" });
    expect(panel.className).not.toContain("call-large");
    expect(closeBeneath).not.toHaveBeenCalled();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(closeBeneath).toHaveBeenCalledTimes(1);
  });

  it("counts the call's time every second, past the hour", () => {
    vi.useFakeTimers();
    const { call } = controller({ phase: "active", connectedAt: Date.now() - (75 * 60 + 2) * 1000 });
    render(<CallPanel call={call} />);
    expect(screen.getByRole("status").textContent).toBe("75:02");
    act(() => void vi.advanceTimersByTime(1000));
    expect(screen.getByRole("status").textContent).toBe("75:03");
    expect(clockText(4000)).toBe("00:04");
  });

  it("an ended call shows its reason without buttons", () => {
    const { call, push } = controller({ phase: "active", connectedAt: Date.now() });
    render(<CallPanel call={call} />);
    push({ ...initialCallState(), phase: "ended", endReason: "Chamada encerrada." });
    expect(screen.getByRole("status").textContent).toBe("Chamada encerrada.");
    expect(buttons()).toEqual([]);
    push(initialCallState());
    expect(screen.queryByRole("region", { name: "Chamada" })).toBeNull();
  });

  it("switches the mini mode, and hanging up in mini mode brings the normal window back", () => {
    let on = false;
    const listeners = new Set<(v: boolean) => void>();
    const setMiniMode = vi.fn((v: boolean) => {
      on = v;
      for (const l of listeners) l(v);
    });
    const mini = { isMiniMode: () => on, onMiniMode: (l: (v: boolean) => void) => (listeners.add(l), () => void listeners.delete(l)), setMiniMode };
    const { call } = controller({ phase: "connecting" });
    render(<CallPanel call={call} mini={mini} />);
    act(() => fireEvent.click(screen.getByRole("button", { name: "Modo mini" })));
    expect(screen.getByRole("button", { name: "Voltar à janela normal" }).getAttribute("title")).toBe("Voltar à janela normal");
    fireEvent.click(screen.getByRole("button", { name: /Encerrar/ }));
    expect(call.hangup).toHaveBeenCalled();
    expect(setMiniMode).toHaveBeenLastCalledWith(false);
  });
});
