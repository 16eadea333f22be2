import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../log/clientLog", () => ({ clientLog: vi.fn() }));
const { clientLog } = await import("../log/clientLog");
import { readAudioPrefs, writeAudioPrefs } from "../prefs/audioPrefs";
import { readDesktopPrefs, writeDesktopPrefs } from "../prefs/desktopPrefs";
import type { RealtimeMessage } from "../realtime/realtime";
import {
  SEND_DELAY_MS,
  applyRemoteSettings,
  onHomeSubreddits,
  resetSettingsSyncForTests,
  setHomeSubreddits,
  startSettingsSync,
} from "./settingsSync";

let patches: unknown[];
let remote: { updatedAt?: string | null; values?: Record<string, unknown> } | "fail";
let push: (message: RealtimeMessage) => void;

beforeEach(() => {
  vi.useFakeTimers();
  patches = [];
  remote = { updatedAt: null, values: {} };
  push = () => {};
  resetSettingsSyncForTests({
    request: async (_path, options = {}) => {
      if (options.method === "PATCH") {
        patches.push((options.body as { values: unknown }).values);
        return {};
      }
      if (remote === "fail") throw new Error("offline");
      return remote;
    },
    subscribeRealtime: (listener) => {
      push = listener;
      return () => (push = () => {});
    },
    sessionId: () => "sid-me",
  });
});
afterEach(() => void vi.useRealTimers());

async function started() {
  const stop = startSettingsSync();
  await vi.advanceTimersByTimeAsync(0);
  return stop;
}

describe("settings sync", () => {
  it("a first start on an account without settings sends the eight voice and stream keys after 800 ms", async () => {
    const stop = await started();
    await vi.advanceTimersByTimeAsync(SEND_DELAY_MS - 1);
    expect(patches).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(patches).toEqual([
      {
        "voice.quality": "alta",
        "voice.equalize": true,
        "voice.duck": true,
        "voice.echoCancellation": true,
        "voice.autoGain": true,
        "voice.noiseSuppression": true,
        "stream.viewerBuffer": "fluid",
        "stream.shareAudio": true,
      },
    ]);
    stop();
  });

  it("two changes within half a second travel in one PATCH with both keys", async () => {
    remote = { updatedAt: "2026-01-01T00:00:00Z", values: {} };
    const stop = await started();
    writeAudioPrefs({ ...readAudioPrefs(), echoCancellation: false });
    await vi.advanceTimersByTimeAsync(500);
    writeAudioPrefs({ ...readAudioPrefs(), voiceQuality: "estudio" });
    await vi.advanceTimersByTimeAsync(SEND_DELAY_MS);
    expect(patches).toHaveLength(1);
    expect(patches[0]).toMatchObject({ "voice.echoCancellation": false, "voice.quality": "estudio" });
    stop();
  });

  it("the account's values are adopted at start; setting a value back to the last remote one sends nothing", async () => {
    const values = {
      "voice.quality": "normal",
      "voice.equalize": true,
      "voice.duck": false,
      "voice.echoCancellation": true,
      "voice.autoGain": true,
      "voice.noiseSuppression": true,
      "stream.viewerBuffer": "minimal",
      "stream.shareAudio": true,
    };
    remote = { updatedAt: "2026-01-01T00:00:00Z", values };
    const stop = await started();
    expect(readAudioPrefs()).toMatchObject({ duckStreams: false, voiceQuality: "normal" });
    expect(readDesktopPrefs().viewerBuffer).toBe("minimal");
    await vi.advanceTimersByTimeAsync(SEND_DELAY_MS * 2);
    expect(patches).toEqual([]);
    writeAudioPrefs({ ...readAudioPrefs(), duckStreams: true });
    await vi.advanceTimersByTimeAsync(SEND_DELAY_MS);
    expect(patches).toEqual([{ "voice.duck": true }]);
    push({ type: "settings.updated", origin: "sid-other", values: { "voice.duck": false } });
    writeAudioPrefs({ ...readAudioPrefs(), duckStreams: false });
    await vi.advanceTimersByTimeAsync(SEND_DELAY_MS);
    expect(patches).toHaveLength(1);
    stop();
  });

  it("\"settings.updated\" from this sign-in is ignored; from another device it is applied without echo", async () => {
    remote = { updatedAt: "2026-01-01T00:00:00Z", values: {} };
    const stop = await started();
    push({ type: "settings.updated", origin: "sid-me", values: { "voice.autoGain": false } });
    expect(readAudioPrefs().autoGainControl).toBe(true);
    push({ type: "settings.updated", origin: "sid-other", values: { "voice.autoGain": false, "stream.shareAudio": false } });
    expect(readAudioPrefs().autoGainControl).toBe(false);
    expect(readDesktopPrefs().shareAudio).toBe(false);
    await vi.advanceTimersByTimeAsync(SEND_DELAY_MS * 2);
    expect(patches).toEqual([]);
    stop();
    // After the stop nothing more is applied or sent.
    push({ type: "settings.updated", origin: "sid-other", values: { "voice.autoGain": true } });
    expect(readAudioPrefs().autoGainControl).toBe(false);
  });

  it.each([
    ["isolation", true, "isolation"],
    ["off", true, "ai"],
    ["standard", false, "off"],
    ["ai", null, "ai"],
  ] as const)("local noise mode %s with remote suppression %s becomes %s", (local, value, expected) => {
    writeAudioPrefs({ ...readAudioPrefs(), noiseMode: local });
    applyRemoteSettings({ "voice.noiseSuppression": value });
    expect(readAudioPrefs().noiseMode).toBe(expected);
  });

  it("a remote value of the wrong type is ignored and logged, never written; the right ones beside it apply", () => {
    const before = { audio: readAudioPrefs(), desktop: readDesktopPrefs() };
    applyRemoteSettings({
      "voice.quality": 3,
      "voice.echoCancellation": "sim",
      "voice.noiseSuppression": "off",
      "stream.viewerBuffer": "grande",
      "stream.shareAudio": !before.desktop.shareAudio,
      "home.subreddits": [1, 2],
    });
    expect(readAudioPrefs()).toEqual(before.audio);
    expect(readDesktopPrefs()).toEqual({ ...before.desktop, shareAudio: !before.desktop.shareAudio });
    expect(clientLog).toHaveBeenCalledWith("warn", "configurações", expect.stringContaining("voice.quality"));
    expect(vi.mocked(clientLog).mock.calls).toHaveLength(5);
  });

  it("a late answer after the stop is ignored; a failed GET leaves the local values", async () => {
    remote = { updatedAt: "2026-01-01T00:00:00Z", values: { "voice.quality": "normal" } };
    const stop = startSettingsSync();
    stop();
    await vi.advanceTimersByTimeAsync(0);
    expect(readAudioPrefs().voiceQuality).toBe("alta");
    remote = "fail";
    const stop2 = await started();
    await vi.advanceTimersByTimeAsync(SEND_DELAY_MS);
    expect(patches).toEqual([]);
    expect(readAudioPrefs().voiceQuality).toBe("alta");
    stop2();
  });

  it("home subreddits: listeners hear local and remote lists, also an empty one; only local ones are sent", async () => {
    const heard: string[][] = [];
    onHomeSubreddits((list) => heard.push(list));
    setHomeSubreddits(["brasil", "gaming"]);
    applyRemoteSettings({ "home.subreddits": [] });
    applyRemoteSettings({ "home.subreddits": "x" });
    await vi.advanceTimersByTimeAsync(SEND_DELAY_MS);
    expect(heard).toEqual([["brasil", "gaming"], []]);
    expect(patches).toEqual([{ "home.subreddits": ["brasil", "gaming"] }]);
    // Without a running sync the stores' changes are not followed.
    writeDesktopPrefs({ ...readDesktopPrefs(), shareAudio: false });
    await vi.advanceTimersByTimeAsync(SEND_DELAY_MS);
    expect(patches).toHaveLength(1);
  });
});
