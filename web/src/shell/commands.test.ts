import { afterEach, describe, expect, it, vi } from "vitest";
import { installFetch, json } from "../test/fakeFetch";

afterEach(() => {
  delete window.__MV_SHELL__;
  delete window.__MV_BRIDGE__;
  vi.unstubAllGlobals();
});

describe("native command wrappers", () => {
  it("send each command's exact name and camel-case arguments", async () => {
    vi.resetModules();
    window.__MV_SHELL__ = true;
    window.__MV_BRIDGE__ = { key: "k", queue: [], receive() {} };
    const fetch = installFetch(Array.from({ length: 30 }, () => json(200, null)));
    const { Channel } = await import("./bridge");
    const { nativeCommands: c } = await import("./commands");
    const channel = new Channel(() => {});
    const options = { whipUrl: "w", streamKey: "k", outputIndex: 0, fps: 60, kbps: 8000, downscale: false, audio: true, cursor: true };
    const calls: Array<[Promise<unknown>, string, unknown]> = [
      [c.appLog("warn", "tela", "t"), "app_log", { level: "warn", source: "tela", text: "t" }],
      [c.readAppLog(153600), "read_app_log", { maxBytes: 153600 }],
      [c.readAppLog(), "read_app_log", {}],
      [c.keepAwake(true), "keep_awake", { on: true }],
      [c.mediaBoost(2), "media_boost", { level: 2 }],
      [c.systemIdleMs(), "system_idle_ms", {}],
      [c.runningGame(), "running_game", {}],
      [c.gameMonitor(), "game_monitor", {}],
      [c.nativeMonitors(), "native_monitors", {}],
      [c.nativeWindows(), "native_windows", {}],
      [c.engineStatus(), "engine_status", {}],
      [c.engineInstall("u", "s", "v"), "engine_install", { url: "u", sha256: "s", version: "v" }],
      [c.streamStart(options, channel), "native_stream_start", { options, onEvent: { __mvChannel: channel.id } }],
      [c.streamStop(), "native_stream_stop", {}],
      [c.clipSave(30, "Clipe"), "native_clip_save", { seconds: 30, name: "Clipe" }],
      [c.clipReveal("p"), "native_clip_reveal", { path: "p" }],
      [c.clipRead("p"), "native_clip_read", { path: "p" }],
      [c.appAudioStart(null, channel), "app_audio_start", { windowTitle: null, onData: { __mvChannel: channel.id } }],
      [c.appAudioStop(), "app_audio_stop", {}],
      [c.gpuScheduling(), "gpu_scheduling", {}],
      [c.getLocalSettings(), "get_local_settings", {}],
      [c.setHardwareAcceleration(false), "set_hardware_acceleration", { enabled: false }],
      [c.markHealthy(), "mark_healthy", {}],
    ];
    await Promise.all(calls.map(([p]) => p));
    expect(fetch.calls.map((call) => [call.url, JSON.parse(call.init.body as string)])).toEqual(
      calls.map(([, name, args]) => [`/__ipc/${name}`, args]),
    );

    await c.applyDeltaUpdate(new Uint8Array([1]), { "x-from-version": "0.2.9", "x-version": "0.3.0", "x-signature": "c2ln" });
    const raw = fetch.calls.at(-1)!;
    expect(raw.url).toBe("/__ipc/apply_delta_update");
    expect(raw.headers).toMatchObject({ "x-from-version": "0.2.9", "x-version": "0.3.0", "x-signature": "c2ln" });
  });
});
