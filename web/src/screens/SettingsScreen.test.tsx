import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import SettingsScreen, { type SettingsTarget } from "./SettingsScreen";
import { installFetch, json } from "../test/fakeFetch";
import { resetUpdateFlowForTests } from "../update/updateFlow";
import { onDesktopPrefs } from "../prefs/desktopPrefs";
import { bindPushToTalk, type ShortcutFacility } from "../voice/pushToTalk";

const USER = { id: "u1", username: "ana", display_name: "Ana Lima", email: "ana@demo.mirevalta" };
const BRIDGE = { key: "k", queue: [], receive() {} };

// Commands by name inside the shell, everything else as the service's empty answers.
function shell(native: Record<string, (args: Record<string, unknown>) => unknown>) {
  const calls: { name: string; args: Record<string, unknown> }[] = [];
  window.__MV_SHELL__ = true;
  window.__MV_BRIDGE__ = BRIDGE;
  installFetch(
    Array.from({ length: 100 }, () => (url: string, init: RequestInit) => {
      if (!url.startsWith("/__ipc/")) return json(200, { sessions: [] });
      const name = decodeURIComponent(url.slice("/__ipc/".length));
      const args = JSON.parse(String(init.body ?? "{}")) as Record<string, unknown>;
      calls.push({ name, args });
      const answer = native[name]?.(args) ?? null;
      // A pending answer keeps the command running until the test settles it.
      if (answer instanceof Promise) return answer.then((v) => json(200, v ?? null)) as unknown as Response;
      return json(200, answer);
    }),
  );
  return calls;
}

function show(target: SettingsTarget | null = null) {
  const props = { user: USER, onSignOut: vi.fn(), onOpenProfile: vi.fn(), target };
  const view = render(<SettingsScreen {...props} />);
  return { ...view, props, rerenderWith: (next: SettingsTarget) => view.rerender(<SettingsScreen {...props} target={next} />) };
}

const stored = (key: string) => JSON.parse(localStorage.getItem(key) ?? "{}") as Record<string, unknown>;
const nav = () => within(screen.getByRole("navigation", { name: "Seções dos ajustes" }));
const open = (label: string) => userEvent.click(nav().getByRole("button", { name: label }));

beforeEach(() => {
  localStorage.clear();
  resetUpdateFlowForTests();
});

afterEach(() => {
  delete window.__MV_SHELL__;
  delete window.__MV_BRIDGE__;
  vi.unstubAllGlobals();
});

describe("the frame", () => {
  it("lists the groups and sections in order, shows the target's section and every new target again", async () => {
    installFetch(Array.from({ length: 20 }, () => json(200, { sessions: [] })));
    const { rerenderWith, props } = show({ section: "sounds", time: 1 });
    expect(nav().getAllByText(/.+/).map((e) => e.textContent?.trim())).toEqual([
      "Usuário", "Minha conta", "App", "Aparência", "Voz e vídeo", "Sons", "Transmissão de tela", "Presença", "Atalhos",
      "Windows", "Janela e bandeja", "Atualizações e suporte", "Sair da conta",
    ]);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Sons");
    await open("Atalhos");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Atalhos");
    rerenderWith({ section: "sounds", time: 2 });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Sons");
    expect(nav().getByRole("button", { name: "Sons" }).getAttribute("aria-current")).toBe("page");
    await userEvent.click(nav().getByRole("button", { name: "Sair da conta" }));
    expect(props.onSignOut).toHaveBeenCalledOnce();
  });

  it("starts at the account with the profile button, the device and the e-mail", async () => {
    installFetch(Array.from({ length: 20 }, () => json(200, { sessions: [] })));
    const { props } = show();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Minha conta");
    expect(screen.getByText("@ana")).toBeTruthy();
    expect(screen.getByText("ana@demo.mirevalta")).toBeTruthy();
    expect(screen.getByText("Identificador da sessão segura deste PC")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: /Editar perfil/ }));
    expect(props.onOpenProfile).toHaveBeenCalledOnce();
  });
});

describe("every switch writes its store, the whole record with the one field changed", () => {
  it.each([
    ["Voz e vídeo", "Cancelamento de eco", "mirevalta:audio-prefs", "echoCancellation", false],
    ["Voz e vídeo", "Igualar o volume das pessoas", "mirevalta:audio-prefs", "equalizeVoices", false],
    ["Voz e vídeo", "Abaixar transmissões quando alguém fala", "mirevalta:audio-prefs", "duckStreams", false],
    ["Voz e vídeo", "Controle automático de ganho", "mirevalta:audio-prefs", "autoGainControl", false],
    ["Sons", "Tocar sons de interface", "mirevalta:sfx", "enabled", false],
    ["Sons", "Sons da sala de voz", "mirevalta:sfx", "voice", false],
    ["Sons", "Sons do chat", "mirevalta:sfx", "chat", false],
    ["Transmissão de tela", "Incluir o áudio do PC", "mirevalta:desktop-prefs", "shareAudio", false],
    ["Transmissão de tela", "Esconder o cursor do mouse", "mirevalta:desktop-prefs", "hideCursor", true],
    ["Transmissão de tela", "Duas camadas no Divod", "mirevalta:desktop-prefs", "turboLayers", false],
    ["Transmissão de tela", "Replay instantâneo (Divod)", "mirevalta:desktop-prefs", "replayBuffer", false],
    ["Presença", "Mostrar o jogo que estou jogando", "mirevalta:desktop-prefs", "shareGame", false],
    ["Presença", "Ficar ausente sem usar o PC", "mirevalta:desktop-prefs", "autoAway", false],
    ["Atualizações e suporte", "Receber versões beta", "mirevalta:update-channel", null, "beta"],
  ] as const)("%s › %s", async (section, label, key, field, expected) => {
    installFetch(Array.from({ length: 20 }, () => json(200, { sessions: [] })));
    localStorage.setItem("mirevalta:desktop-prefs", JSON.stringify({ pttKey: "F9" }));
    show();
    await open(section);
    const toggle = screen.getByRole("switch", { name: label });
    const before = toggle.getAttribute("aria-checked");
    await userEvent.click(toggle);
    expect(toggle.getAttribute("aria-checked")).toBe(before === "true" ? "false" : "true");
    if (field === null) {
      expect(localStorage.getItem(key)).toBe(expected);
      return;
    }
    expect(stored(key)[field]).toBe(expected);
    // The rest of the record is written too, and an earlier value of another field stays.
    if (key === "mirevalta:desktop-prefs") expect(stored(key)).toMatchObject({ pttKey: "F9", screenProfile: "native" });
    else expect(Object.keys(stored(key)).length).toBeGreaterThan(3);
  });

  it("choices write theme, density, scale, noise mode, quality, codec, buffer and the input mode", async () => {
    installFetch(Array.from({ length: 20 }, () => json(200, { sessions: [] })));
    const heard: string[] = [];
    const stop = onDesktopPrefs((p) => heard.push(p.screenProfile));
    show({ section: "appearance", time: 1 });
    await userEvent.click(screen.getByRole("radio", { name: /Claro/ }));
    expect(localStorage.getItem("mirevalta:theme")).toBe("light");
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    await userEvent.click(screen.getByRole("radio", { name: /Compacto/ }));
    await userEvent.click(screen.getByRole("radio", { name: "110%" }));
    expect(stored("mirevalta:ui")).toEqual({ density: "compact", scale: 1.1 });

    await open("Voz e vídeo");
    await userEvent.click(screen.getByRole("radio", { name: /Portão de ruído/ }));
    expect(stored("mirevalta:audio-prefs").noiseMode).toBe("isolation");
    expect(screen.getByText("equilibrado")).toBeTruthy();
    await userEvent.selectOptions(screen.getByLabelText("Qualidade da voz"), "Estúdio (música e voz cantada) · 96 kbps");
    expect(stored("mirevalta:audio-prefs").voiceQuality).toBe("estudio");
    await userEvent.click(screen.getByRole("radio", { name: /Apertar para falar/ }));
    expect(stored("mirevalta:desktop-prefs").pttEnabled).toBe(true);

    await open("Transmissão de tela");
    await userEvent.click(screen.getByRole("radio", { name: /^Competitivo/ }));
    await userEvent.click(screen.getByRole("radio", { name: /^AV1/ }));
    await userEvent.click(screen.getByRole("radio", { name: /^Atraso mínimo/ }));
    expect(stored("mirevalta:desktop-prefs")).toMatchObject({ screenProfile: "competitive", screenCodec: "av1", viewerBuffer: "minimal", pttEnabled: true });
    expect(heard.at(-1)).toBe("competitive");
    stop();
  });

  it("an emptied push-to-talk key stores and shows F8, a typed one is trimmed", async () => {
    installFetch(Array.from({ length: 20 }, () => json(200, { sessions: [] })));
    show({ section: "keys", time: 1 });
    const field = screen.getByLabelText("Tecla do apertar para falar") as HTMLInputElement;
    await userEvent.clear(field);
    await userEvent.type(field, "  CommandOrControl+Shift+V {enter}");
    expect(stored("mirevalta:desktop-prefs").pttKey).toBe("CommandOrControl+Shift+V");
    const again = screen.getByLabelText("Tecla do apertar para falar") as HTMLInputElement;
    await userEvent.clear(again);
    act(() => again.blur());
    expect(stored("mirevalta:desktop-prefs").pttKey).toBe("F8");
    expect((screen.getByLabelText("Tecla do apertar para falar") as HTMLInputElement).value).toBe("F8");
    expect(screen.getAllByText("F8").length).toBeGreaterThan(0);
  });

  it("typing \"Alt+A\" registers Alt+A once, on Enter: no letter on the way is taken system-wide, the mic closes once", async () => {
    installFetch(Array.from({ length: 20 }, () => json(200, { sessions: [] })));
    localStorage.setItem("mirevalta:desktop-prefs", JSON.stringify({ pttEnabled: true, pttKey: "F8" }));
    // The shell's global shortcuts live in the desktop program; here a facility records what the page asks.
    const asked: string[] = [];
    const shortcuts: ShortcutFacility = {
      register: async (key) => void asked.push(`register ${key}`),
      unregister: async (key) => void asked.push(`unregister ${key}`),
    };
    let micOff = 0;
    const unbind = bindPushToTalk({ inRoom: () => true, setRoomMic: () => void micOff++ }, shortcuts, true);
    await waitFor(() => expect(asked).toEqual(["register F8"]));
    show({ section: "keys", time: 1 });
    const field = screen.getByLabelText("Tecla do apertar para falar") as HTMLInputElement;
    await userEvent.clear(field);
    await userEvent.type(field, "Alt+A");
    expect(stored("mirevalta:desktop-prefs").pttKey).toBe("F8");
    await userEvent.type(field, "{enter}");
    expect(stored("mirevalta:desktop-prefs").pttKey).toBe("Alt+A");
    await waitFor(() => expect(asked).toEqual(["register F8", "unregister F8", "register Alt+A"]));
    // Leaving the field again without a change stores nothing more.
    await userEvent.click(field);
    act(() => field.blur());
    unbind();
    await waitFor(() => expect(asked.at(-1)).toBe("unregister Alt+A"));
    expect(asked).toEqual(["register F8", "unregister F8", "register Alt+A", "unregister Alt+A"]);
    expect(micOff).toBe(2);
  });

  it("a typed key is stored when the screen goes without the field losing the focus", async () => {
    installFetch(Array.from({ length: 20 }, () => json(200, { sessions: [] })));
    const { unmount } = show({ section: "keys", time: 1 });
    const field = screen.getByLabelText("Tecla do apertar para falar") as HTMLInputElement;
    await userEvent.clear(field);
    await userEvent.type(field, "F9");
    // Ctrl+2 opens a squad from the rail: the screen goes without the field ever losing the focus.
    unmount();
    expect(stored("mirevalta:desktop-prefs").pttKey).toBe("F9");
  });
});

describe("the screen-sharing tips", () => {
  it.each([
    ["competitive", "on", 120, "está ligado."],
    ["native", "default", 60, "provavelmente está ligado (padrão do Windows)."],
    ["native", "off", 60, null],
  ])("profile %s with scheduling %s", async (profile, scheduling, fps, tip) => {
    localStorage.setItem("mirevalta:desktop-prefs", JSON.stringify({ screenProfile: profile }));
    shell({ gpu_scheduling: () => scheduling });
    show({ section: "screen", time: 1 });
    expect(screen.getByText(`Limite o jogo a ${fps} fps`)).toBeTruthy();
    expect(screen.getByText(new RegExp(`com transmissão a ${fps} deixa`))).toBeTruthy();
    if (tip) expect(await screen.findByText(`Agendamento de GPU acelerado por hardware ${tip}`)).toBeTruthy();
    else {
      await act(() => new Promise((r) => setTimeout(r, 20)));
      expect(screen.queryByText(/Agendamento de GPU/)).toBeNull();
    }
  });
});

describe("window and tray", () => {
  it("outside the program shows only the start-at-logon switch, off, and its note", async () => {
    installFetch([]);
    show({ section: "windows", time: 1 });
    const toggles = screen.getAllByRole("switch");
    expect(toggles.map((t) => t.getAttribute("aria-label"))).toEqual(["Iniciar com o Windows"]);
    expect(toggles[0]?.getAttribute("aria-checked")).toBe("false");
    expect(screen.getByText(/Use "Sair" no ícone da bandeja para fechar de vez\./)).toBeTruthy();
  });

  it("inside the program: start at logon, video acceleration from the local settings, and the restart button after a change", async () => {
    const calls = shell({
      "plugin:autostart|is_enabled": () => true,
      get_local_settings: () => ({ hardwareAcceleration: false }),
    });
    show({ section: "windows", time: 1 });
    const logon = screen.getByRole("switch", { name: "Iniciar com o Windows" });
    await vi.waitFor(() => expect(logon.getAttribute("aria-checked")).toBe("true"));
    const accel = screen.getByRole("switch", { name: "Aceleração de vídeo" });
    await vi.waitFor(() => expect(accel.getAttribute("aria-checked")).toBe("false"));
    expect(screen.queryByRole("button", { name: "Reabrir o Mirevalta agora" })).toBeNull();

    await userEvent.click(logon);
    await userEvent.click(accel);
    expect(accel.getAttribute("aria-checked")).toBe("true");
    await userEvent.click(screen.getByRole("button", { name: "Reabrir o Mirevalta agora" }));
    await vi.waitFor(() => expect(calls.map((c) => c.name)).toContain("plugin:process|restart"));
    // (the update check belongs to the screen's opening, tested with the updates)
    expect(calls.filter((c) => !["plugin:autostart|is_enabled", "get_local_settings", "plugin:updater|check"].includes(c.name))).toEqual([
      { name: "plugin:autostart|disable", args: {} },
      { name: "set_hardware_acceleration", args: { enabled: true } },
      { name: "plugin:process|restart", args: {} },
    ]);
  });
});

describe("updates", () => {
  it("opening the settings checks for an update, whatever section shows first", async () => {
    const calls = shell({ "plugin:updater|check": () => null });
    show({ section: "appearance", time: 1 });
    await waitFor(() => expect(calls.filter((c) => c.name === "plugin:updater|check")).toHaveLength(1));
  });

  it("checks when shown, shows the found version with its notes and the beta switch checks again on the beta channel", async () => {
    let release: (v: unknown) => void = () => {};
    let answer: unknown = new Promise((r) => (release = r));
    const calls = shell({ "plugin:updater|check": () => answer });
    show({ section: "updates", time: 1 });
    await userEvent.click(screen.getByRole("button", { name: /Verificar atualização/ }));
    const button = screen.getByRole("button", { name: /Verificando…/ });
    expect((button as HTMLButtonElement).disabled).toBe(true);
    // The button's check joined the one the screen started when opened (the updater is a module loaded on
    // first use, so the call follows a moment later).
    await waitFor(() => expect(calls.filter((c) => c.name === "plugin:updater|check")).toHaveLength(1));
    release(null);
    await screen.findByRole("button", { name: /Verificar atualização/ });

    answer = { rid: 3, currentVersion: "0.2.9", version: "0.3.0", date: null, body: "Salas mais leves." };
    await userEvent.click(screen.getByRole("switch", { name: "Receber versões beta" }));
    expect(await screen.findByText("Versão 0.3.0 disponível. Salas mais leves.")).toBeTruthy();
    expect(screen.getByRole("button", { name: /Atualizar e reiniciar/ })).toBeTruthy();
    const checks = calls.filter((c) => c.name === "plugin:updater|check").map((c) => c.args.headers);
    expect(checks.at(-1)).toEqual([["X-Mirevalta-Channel", "beta"]]);
    expect(screen.getByRole("heading", { name: "Suporte" })).toBeTruthy();
  });
});
