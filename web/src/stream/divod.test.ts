import { describe, expect, it, vi } from "vitest";
import type { MonitorInfo, WindowInfo } from "../shell/commands";
import { profileOf } from "../sharing/profiles";
import { DEFAULT_DESKTOP_PREFS } from "../prefs/desktopPrefs";
import { ENGINE_UNAVAILABLE, type EngineDeps, ensureEngine, fetchEngineManifest } from "./engine";
import { buildStreamOptions, divodLocalSource, divodStartedText, encoderLabel } from "./options";

const grant = { url: "http://127.0.0.1:8787/whip/r1", streamKey: "k1" };
const qhd: MonitorInfo = { index: 1, name: "Tela 2 (DP-1)", width: 2560, height: 1440, primary: false };
const fhd: MonitorInfo = { index: 0, name: "Tela 1 (HDMI-1)", width: 1920, height: 1080, primary: true };
const win: WindowInfo = { title: "Jogo", exe: null, monitorIndex: 1, x: -4, y: 30, width: 1200, height: 700 };

describe("stream options", () => {
  it.each([
    ["light on 2560×1440", qhd, "light", null, { outputIndex: 1, fps: 60, kbps: 3000, downscale: true, simulcast: false }],
    ["sharp on 1920×1080", fhd, "sharp", null, { outputIndex: 0, fps: 60, kbps: 8000, downscale: false, simulcast: true }],
    ["competitive", fhd, "competitive", null, { fps: 120, kbps: 12000, simulcast: true }],
    ["sharp on a 1200×700 window", fhd, "sharp", win, { outputIndex: 1, simulcast: false, region: { x: -4, y: 30, width: 1200, height: 700 } }],
  ] as const)("%s", (_, monitor, profile, window, expected) => {
    const options = buildStreamOptions(grant, monitor, profileOf(profile), DEFAULT_DESKTOP_PREFS, window);
    expect(options).toMatchObject({ whipUrl: grant.url, streamKey: "k1", audio: true, cursor: true, replay: true, ...expected });
    expect("codec" in options).toBe(false);
    if (!window) expect("region" in options).toBe(false);
  });

  it("follows the preferences: sound, cursor, replay and the two layers", () => {
    const prefs = { ...DEFAULT_DESKTOP_PREFS, shareAudio: false, hideCursor: true, replayBuffer: false, turboLayers: false };
    expect(buildStreamOptions(grant, fhd, profileOf("sharp"), prefs, null)).toMatchObject({
      audio: false,
      cursor: false,
      replay: false,
      simulcast: false,
    });
  });

  it("describes the source: a light stream is shown at 1280 wide", () => {
    expect(divodLocalSource(qhd, profileOf("light"), null)).toEqual({ kind: "monitor", label: "Tela 2 (DP-1)", width: 1280, height: 720, fps: 60 });
    expect(divodLocalSource(qhd, profileOf("competitive"), win)).toEqual({ kind: "window", label: "Jogo", width: 1200, height: 700, fps: 120 });
  });

  it("names encoders for people", () => {
    expect(encoderLabel("h264_qsv")).toBe("Quick Sync (Intel)");
    expect(encoderLabel("libx264")).toBe("libx264");
    expect(divodStartedText("h264_nvenc", 60, true)).toBe("Transmissão Divod: NVENC (NVIDIA), 60 fps, com o som do PC (sem a voz da sala).");
    expect(divodStartedText("h264_mf", 120, false)).toBe("Transmissão Divod: Media Foundation, 120 fps.");
  });
});

describe("engine check", () => {
  const manifest = { url: "http://127.0.0.1:8787/engine.zip", sha256: "ab", version: "7.1" };
  function deps(m: typeof manifest | (typeof manifest & { sizeMb: number }) | null, installed: boolean, version: string | null) {
    return {
      manifest: vi.fn(async () => m),
      status: vi.fn(async () => ({ installed, version })),
      install: vi.fn(async () => null),
    } satisfies EngineDeps;
  }

  it.each([
    ["not installed: installs with the default size", manifest, false, null, "Baixando o motor de transmissão (55 MB, só na primeira vez)…"],
    ["other version: installs again", { ...manifest, sizeMb: 80 }, true, "7.0", "Baixando o motor de transmissão (80 MB, só na primeira vez)…"],
    ["same version: nothing to do", manifest, true, "7.1", null],
    ["no manifest but installed: used as it is", null, true, "6.0", null],
  ] as const)("%s", async (_, m, installed, version, text) => {
    const d = deps(m, installed, version);
    const statuses: string[] = [];
    await ensureEngine((s) => statuses.push(s), d);
    expect(statuses).toEqual(text ? [text] : []);
    if (text) expect(d.install).toHaveBeenCalledWith(m!.url, m!.sha256, m!.version);
    else expect(d.install).not.toHaveBeenCalled();
  });

  it("fails without an engine and without a manifest; a native failure keeps its text", async () => {
    await expect(ensureEngine(() => {}, deps(null, false, null))).rejects.toThrow(ENGINE_UNAVAILABLE);
    const d = deps(manifest, false, null);
    d.install.mockRejectedValue("o arquivo do motor não confere (hash diferente)");
    await expect(ensureEngine(() => {}, d)).rejects.toBe("o arquivo do motor não confere (hash diferente)");
  });

  it.each([
    ["a failed request", () => Promise.reject(new TypeError("rede"))],
    ["an error status", async () => new Response("{}", { status: 404 })],
    ["an unreadable answer", async () => new Response("<html>")],
    ["a document without the fields", async () => new Response(JSON.stringify({ url: "x", version: 3 }))],
  ])("counts %s as no manifest", async (_, fetcher) => {
    expect(await fetchEngineManifest(fetcher as typeof fetch)).toBeNull();
  });

  it("reads the manifest without cache", async () => {
    const fetcher = vi.fn(async () => new Response(JSON.stringify({ ...manifest, sizeMb: 60 })));
    expect(await fetchEngineManifest(fetcher as unknown as typeof fetch)).toEqual({ ...manifest, sizeMb: 60 });
    expect(fetcher).toHaveBeenCalledWith("http://127.0.0.1:8787/desktop/engine.json", { cache: "no-store" });
  });
});
