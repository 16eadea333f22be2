import { act, cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { realtime } from "../realtime/realtime";
import { installFetch, json } from "../test/fakeFetch";
import { initialVoiceState, type VoiceState } from "../voice/VoiceRoom";
import { isMiniMode } from "../window/miniMode";
import { VoiceRoomScreen, type VoiceRoomScreenProps, lobbyText } from "./VoiceRoomScreen";

// The squad's channels as the store would hold them; the store itself is not what these tests are about.
const lobby = vi.hoisted(() => ({ peers: [] as { id: string; username: string }[], limit: null as number | null }));
vi.mock("../squads/channelStore", () => ({
  defaultChannel: (channels: { kind: string }[]) => channels[0] ?? null,
  useSquadChannels: () => ({
    loaded: true,
    canManage: false,
    channels: [{ id: "padrao-voz", kind: "voice", name: "Sala de voz", is_default: true, user_limit: lobby.limit, peers: lobby.peers }],
  }),
}));

type Ops = NonNullable<VoiceRoomScreenProps["room"]>;

// The squad's voice answer, asked for when the channel record carries no members.
let voiceAnswer: Record<string, unknown> = { peers: [], channels: {} };
beforeEach(() => {
  voiceAnswer = { peers: [], channels: {} };
  installFetch(Array.from({ length: 50 }, () => () => json(200, voiceAnswer)));
});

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
    watch: vi.fn((id: string, on: boolean) => void calls.push(`watch ${id} ${on}`)),
    setScreenQuality: vi.fn((id: string, q: string) => void calls.push(`quality ${id} ${q}`)),
    setVolume: vi.fn((id: string, v: number) => void calls.push(`volume ${id} ${v}`)),
    setShareProfile: vi.fn(async () => {}),
    react: vi.fn((emoji: string) => void calls.push(`react ${emoji}`)),
    shareStats: vi.fn(async () => null),
    watchStats: vi.fn(async () => null),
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
  render(<VoiceRoomScreen squadId="s1" squadName="Squad Demo" ownId="me" ownName="Ana" channelId={channelId} channelName="Sala 2" room={fake.room} />);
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
    expect(screen.getByText("Ainda não tem ninguém aqui!")).toBeTruthy();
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

  it("the mini-mode button switches the mini window, and leaving the room ends it", async () => {
    const fake = show({ squadId: "s1", joined: true });
    const on = "Modo mini: janela pequena sempre por cima (para jogar)";
    await userEvent.click(screen.getByRole("button", { name: on }));
    expect(isMiniMode()).toBe(true);
    expect(document.body.classList.contains("mini")).toBe(true);
    await userEvent.click(screen.getByRole("button", { name: "Voltar à janela normal" }));
    expect(isMiniMode()).toBe(false);
    await userEvent.click(screen.getByRole("button", { name: on }));
    await userEvent.click(screen.getByRole("button", { name: "Sair da chamada" }));
    expect(isMiniMode()).toBe(false);
    expect(document.body.classList.contains("mini")).toBe(false);
    expect(fake.calls).toEqual(["leave"]);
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
    // The line names the graphics card (no WebGL here: "GPU"); the encoder is its tooltip.
    expect(screen.getByText("720p · 60 fps · 3.0 Mbps · H264 · GPU · UDP").getAttribute("title")).toBe("AMF (AMD)");
    await userEvent.click(screen.getByRole("button", { name: "Parar transmissão" }));
    expect(fake.calls).toEqual(["stop"]);
  });
});

describe("the joined stage", () => {
  it("shows the user's tile first, members with their volume, an offer per stream not watched, and watching it moves it to the strip", async () => {
    const fake = show({
      squadId: "s1",
      joined: true,
      micOn: false,
      peers: [{ id: "u2", username: "Bruno" }, { id: "u3", username: "Carla" }],
      remoteSharing: { u3: true },
      speaking: { u2: true },
    });
    const tiles = screen.getByRole("list", { name: "Pessoas na sala" });
    const items = Array.from(tiles.querySelectorAll('[role="listitem"]')).map((el) => el.getAttribute("aria-label"));
    expect(items).toEqual(["Ana", "Bruno", "Carla", "Transmissão de Carla"]);
    expect(screen.getByText("Ana (você)")).toBeTruthy();
    expect(screen.getByRole("listitem", { name: "Bruno" }).className).toContain("speaking");
    expect(screen.queryByRole("slider", { name: "Volume de Ana" })).toBeNull();
    expect(screen.getByText("Carla está transmitindo")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Assistir" }));
    expect(fake.calls).toEqual(["watch u3 true"]);

    fake.set({ watching: { u3: true }, quality: { u3: "high" } });
    const card = screen.getByRole("region", { name: "Tela de Carla" });
    expect(card.textContent).toContain("Conectando à transmissão…");
    expect(screen.queryByText("Carla está transmitindo")).toBeNull();
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Qualidade" }), "Economia de dados");
    await userEvent.click(screen.getByRole("button", { name: "Parar de assistir" }));
    expect(fake.calls.slice(1)).toEqual(["quality u3 low", "watch u3 false"]);
  });

  it("alone, the stage asks to bring people in; a reaction is sent and the picker closes", async () => {
    const fake = show({ squadId: "s1", joined: true, reactions: [{ id: 1, from: "Bruno", emoji: "🔥" }] });
    expect(screen.getByText("Mande um Bip para avisar o Squad Demo que você está aqui!")).toBeTruthy();
    expect(screen.getByRole("list", { name: "Reações" }).textContent).toContain("Bruno");
    await userEvent.click(screen.getByRole("button", { name: "Reações" }));
    const picker = screen.getByRole("group", { name: "Escolha uma reação" });
    expect(Array.from(picker.querySelectorAll("button")).map((b) => b.textContent)).toEqual(["👏", "😂", "🔥", "👍", "GG", "😮"]);
    await userEvent.click(screen.getByRole("button", { name: "GG" }));
    expect(fake.calls).toEqual(["react GG"]);
    expect(screen.queryByRole("group", { name: "Escolha uma reação" })).toBeNull();
  });

  it("the Divod card offers the clip with the spaced shortcut only while the replay is on", () => {
    const divod = { squadId: "s1", joined: true, sharing: true, nativeShare: true };
    show(divod);
    expect(screen.getByRole("button", { name: "Salvar clipe" }).title).toBe("Salvar os últimos 30 segundos (Alt + Shift + F10)");
    localStorage.setItem("mirevalta:desktop-prefs", JSON.stringify({ replayBuffer: false }));
    cleanup();
    show(divod);
    expect(screen.queryByRole("button", { name: "Salvar clipe" })).toBeNull();
    localStorage.clear();
  });
});

describe("the lobby", () => {
  it("without members in the channel record it asks the squad's voice answer, then follows the realtime updates", async () => {
    voiceAnswer = { peers: [{ id: "u2", username: "Bruno" }], channels: {} };
    show({});
    expect(await screen.findByText("Bruno está na sala")).toBeTruthy();
    act(() => realtime.emit({ type: "voice.members", squadId: "s1", peers: [{ id: "u2", username: "Bruno" }, { id: "u3", username: "Carla" }] }));
    expect(screen.getByText("2 pessoas na sala")).toBeTruthy();
    act(() => realtime.emit({ type: "voice.members", squadId: "s1", channelId: "outra", peers: [] }));
    expect(screen.getByText("2 pessoas na sala")).toBeTruthy();
  });

  it.each([
    [[{ id: "u2", username: "Bruno" }], "Bruno está na sala", "Bruno"],
    [
      ["a", "b", "c", "d", "e"].map((n) => ({ id: n, username: n })),
      "5 pessoas na sala",
      "a, b, c, d, e".slice(0, 10) + "…",
    ],
  ])("names who is there", (peers, title, line) => {
    expect(lobbyText(peers)).toEqual([title, line]);
  });
});

it("a full room cannot be joined; the lobby shows who is there", () => {
  lobby.peers = [{ id: "u2", username: "Bruno" }, { id: "u3", username: "Carla" }];
  lobby.limit = 2;
  show({});
  expect((screen.getByRole("button", { name: "Sala cheia (2)" }) as HTMLButtonElement).disabled).toBe(true);
  expect(screen.getByText("2 pessoas na sala")).toBeTruthy();
  expect(screen.getByText("Bruno, Carla")).toBeTruthy();
  lobby.peers = [];
  lobby.limit = null;
});
