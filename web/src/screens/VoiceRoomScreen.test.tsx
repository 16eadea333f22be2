import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { initialVoiceState, type VoiceState } from "../voice/VoiceRoom";
import { STAGE_LATER, VoiceRoomScreen, type VoiceRoomScreenProps } from "./VoiceRoomScreen";

type Ops = NonNullable<VoiceRoomScreenProps["room"]>;

function fakeRoom(patch: Partial<VoiceState>) {
  let state: VoiceState = { ...initialVoiceState(), ...patch };
  const listeners = new Set<(s: VoiceState) => void>();
  const calls: string[] = [];
  const room = {
    subscribe(listener: (s: VoiceState) => void) {
      listeners.add(listener);
      listener(state);
      return () => listeners.delete(listener);
    },
    join: vi.fn(async (...args: unknown[]) => void calls.push(`join ${JSON.stringify(args)}`)),
    leave: vi.fn(async () => void calls.push("leave")),
    setMic: vi.fn((on: boolean) => void calls.push(`mic ${on}`)),
    setDeafened: vi.fn((on: boolean) => void calls.push(`deafen ${on}`)),
    startSharing: vi.fn(async () => {}),
    startNativeSharing: vi.fn(async () => {}),
    stopSharing: vi.fn(async () => void calls.push("stop")),
  } as unknown as Ops;
  const set = (next: Partial<VoiceState>) =>
    act(() => {
      state = { ...state, ...next };
      for (const l of listeners) l(state);
    });
  return { room, calls, set };
}

function show(patch: Partial<VoiceState>, channelId: string | null = null) {
  const fake = fakeRoom(patch);
  render(<VoiceRoomScreen squadId="s1" ownId="me" channelId={channelId} channelName="Sala 2" room={fake.room} />);
  return fake;
}

describe("the voice room's controls", () => {
  it.each([
    ["nobody in a room", {}, "Entrar na chamada de voz", false],
    ["this room being joined", { squadId: "s1", channelId: null, joining: true }, "Entrando…", true],
    ["another room joined", { squadId: "s2", channelId: null, joined: true }, "Mudar para Sala 2", false],
  ] as const)("outside the room, with %s, the join button reads its text", async (_, patch, text, disabled) => {
    const fake = show(patch);
    const button = screen.getByRole("button", { name: text });
    expect((button as HTMLButtonElement).disabled).toBe(disabled);
    expect(screen.getByText(STAGE_LATER)).toBeTruthy();
    if (!disabled) {
      await userEvent.click(button);
      expect(fake.calls).toEqual(['join ["s1","me",null]']);
    }
  });

  it("the microphone button first undeafens; deafen, share and leave do what they say", async () => {
    const fake = show({ squadId: "s1", joined: true, micOn: false, deafened: true });
    await userEvent.click(screen.getByRole("button", { name: "Ativar microfone" }));
    expect(fake.calls).toEqual(["deafen false", "mic true"]);
    await userEvent.click(screen.getByRole("button", { name: "Voltar a ouvir" }));
    await userEvent.click(screen.getByRole("button", { name: "Transmitir a tela" }));
    expect(screen.getByRole("dialog", { name: "Qualidade da transmissão" })).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Sair da chamada" }));
    expect(fake.calls.slice(2)).toEqual(["deafen false", "leave"]);
  });

  it.each([
    ["the engine's progress first", { engineStatus: "Ligando o motor de transmissão…", reconnecting: true }, false, "Ligando o motor de transmissão…"],
    ["then a reconnection", { reconnecting: true }, true, "Reconectando…"],
    ["then the push-to-talk key", {}, true, "Segure F9 para falar"],
  ] as const)("the status line shows %s", (_, patch, ptt, text) => {
    if (ptt) localStorage.setItem("mirevalta:desktop-prefs", JSON.stringify({ pttEnabled: true, pttKey: "F9" }));
    show({ squadId: "s1", joined: true, ...patch });
    expect(screen.getByRole("status").textContent).toBe(text);
  });

  it("a closed error stays hidden until a different one arrives", async () => {
    const fake = show({ squadId: "s1", joined: true, error: "A transmissão parou." });
    await userEvent.click(screen.getByRole("alert"));
    expect(screen.queryByRole("alert")).toBeNull();
    fake.set({ micOn: false });
    expect(screen.queryByRole("alert")).toBeNull();
    fake.set({ error: "A transmissão caiu: sem sinal" });
    expect(screen.getByRole("alert").textContent).toBe("A transmissão caiu: sem sinal");
    expect(screen.getByRole("alert").title).toBe("Clique para fechar");
  });

  it("a Divod share shows its source and statistics, and the share button stops it", async () => {
    const fake = show({
      squadId: "s1",
      joined: true,
      sharing: true,
      nativeShare: true,
      shareProfile: "light",
      localSource: { kind: "monitor", label: "Tela 2 (DP-1)", width: 1280, height: 720, fps: 60 },
    });
    expect(screen.getByText("1280×720 · 60 fps · Leve")).toBeTruthy();
    fake.set({ nativeStats: { kind: "stats", fps: 60, kbps: 2950.4, dropped: 0, duplicated: 1, speed: 1.01, encoder: "h264_amf" } });
    expect(screen.getByText("720p · 60 fps · 3.0 Mbps · H264 · AMF (AMD) · UDP")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Parar transmissão" }));
    expect(fake.calls).toEqual(["stop"]);
  });
});
