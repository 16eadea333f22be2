// A few preferences follow the account across devices: adopted from "/me/settings" at start (or seeded into
// an account that has none), each local change sent after a short pause, and other devices' changes applied
// as "settings.updated" arrives. A write made while applying remote values is not echoed back.
import { onAudioPrefs, readAudioPrefs, writeAudioPrefs, type AudioPrefs } from "../prefs/audioPrefs";
import { onDesktopPrefs, readDesktopPrefs, writeDesktopPrefs, type DesktopPrefs } from "../prefs/desktopPrefs";
import { realtime, type RealtimeMessage } from "../realtime/realtime";
import { apiRequest, type RequestOptions } from "../service/api";
import { tokenSessionId } from "../service/token";
import { clientLog } from "../log/clientLog";

export type SyncedSettings = Record<string, unknown>;

export const SEND_DELAY_MS = 800;

export interface SyncDeps {
  request: (path: string, options?: RequestOptions) => Promise<Record<string, unknown>>;
  subscribeRealtime: (listener: (message: RealtimeMessage) => void) => () => void;
  sessionId: () => string | null;
}

const defaultDeps: SyncDeps = {
  request: (path, options) => apiRequest(path, options),
  subscribeRealtime: (listener) => realtime.subscribe(listener),
  sessionId: tokenSessionId,
};

let deps: SyncDeps = defaultDeps;
let lastKnown: SyncedSettings = {};
let pending: SyncedSettings = {};
let sendTimer: ReturnType<typeof setTimeout> | null = null;
let applying = false;
const subredditListeners = new Set<(list: string[]) => void>();

function same(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

/** The current local values of every voice and stream key. */
export function localValues(audio: AudioPrefs = readAudioPrefs(), desktop: DesktopPrefs = readDesktopPrefs()): SyncedSettings {
  return {
    "voice.quality": audio.voiceQuality,
    "voice.equalize": audio.equalizeVoices,
    "voice.duck": audio.duckStreams,
    "voice.echoCancellation": audio.echoCancellation,
    "voice.autoGain": audio.autoGainControl,
    "voice.noiseSuppression": audio.noiseMode !== "off",
    "stream.viewerBuffer": desktop.viewerBuffer,
    "stream.shareAudio": desktop.shareAudio,
  };
}

export function queueSettingsChange(values: SyncedSettings): void {
  if (applying) return;
  const changed: SyncedSettings = {};
  for (const [key, value] of Object.entries(values)) {
    if (!same(value, lastKnown[key])) changed[key] = value;
  }
  if (Object.keys(changed).length === 0) return;
  pending = { ...pending, ...changed };
  lastKnown = { ...lastKnown, ...changed };
  if (sendTimer !== null) clearTimeout(sendTimer);
  sendTimer = setTimeout(() => {
    sendTimer = null;
    const values = pending;
    pending = {};
    deps.request("/me/settings", { method: "PATCH", body: { values } }).catch(() => {});
  }, SEND_DELAY_MS);
}

const AUDIO_KEYS: Record<string, keyof AudioPrefs> = {
  "voice.quality": "voiceQuality",
  "voice.equalize": "equalizeVoices",
  "voice.duck": "duckStreams",
  "voice.echoCancellation": "echoCancellation",
  "voice.autoGain": "autoGainControl",
};
const DESKTOP_KEYS: Record<string, keyof DesktopPrefs> = {
  "stream.viewerBuffer": "viewerBuffer",
  "stream.shareAudio": "shareAudio",
};

/**
 * Whether a remote value has the type of the local value it would replace; one that has not is ignored and
 * logged, never written into the local stores (another device, or an older version, may send anything).
 */
// The keys whose text value is one of a few names.
const CHOICES: Record<string, readonly string[]> = {
  "voice.quality": ["normal", "alta", "estudio"],
  "stream.viewerBuffer": ["fluid", "minimal"],
};

function fits(key: string, value: unknown, local: unknown): boolean {
  const choices = Object.hasOwn(CHOICES, key) ? CHOICES[key] : undefined;
  const ok = Array.isArray(local)
    ? Array.isArray(value) && value.every((entry) => typeof entry === "string")
    : typeof value === typeof local &&
      (typeof value !== "number" || Number.isFinite(value)) &&
      (!choices || choices.includes(value as string));
  if (!ok) clientLog("warn", "configurações", `Valor de "${key}" vindo da conta ignorado: ${Array.isArray(value) ? "lista" : typeof value} fora do esperado.`);
  return ok;
}

export function applyRemoteSettings(values: SyncedSettings): void {
  applying = true;
  try {
    const rejected = new Set<string>();
    const audio = readAudioPrefs();
    const nextAudio: Record<string, unknown> = { ...audio };
    for (const [key, field] of Object.entries(AUDIO_KEYS)) {
      const value = values[key];
      if (value === undefined || value === null) continue;
      if (fits(key, value, audio[field])) nextAudio[field] = value;
      else rejected.add(key);
    }
    const noise = values["voice.noiseSuppression"];
    if (noise !== undefined && noise !== null && !fits("voice.noiseSuppression", noise, true)) {
      rejected.add("voice.noiseSuppression");
    }
    if (noise === false) nextAudio.noiseMode = "off";
    else if (noise === true && audio.noiseMode === "off") nextAudio.noiseMode = "ai";
    if (!same(nextAudio, audio)) writeAudioPrefs(nextAudio as unknown as AudioPrefs);

    const desktop = readDesktopPrefs();
    const nextDesktop: Record<string, unknown> = { ...desktop };
    for (const [key, field] of Object.entries(DESKTOP_KEYS)) {
      const value = values[key];
      if (value === undefined || value === null) continue;
      if (fits(key, value, desktop[field])) nextDesktop[field] = value;
      else rejected.add(key);
    }
    if (!same(nextDesktop, desktop)) writeDesktopPrefs(nextDesktop as unknown as DesktopPrefs);

    const subs = values["home.subreddits"];
    if (subs !== undefined && subs !== null) {
      if (fits("home.subreddits", subs, [])) for (const listener of [...subredditListeners]) listener(subs as string[]);
      else rejected.add("home.subreddits");
    }

    const accepted = Object.fromEntries(Object.entries(values).filter(([key]) => !rejected.has(key)));
    lastKnown = { ...lastKnown, ...accepted };
  } finally {
    applying = false;
  }
}

export function setHomeSubreddits(list: string[]): void {
  queueSettingsChange({ "home.subreddits": list });
  for (const listener of [...subredditListeners]) listener(list);
}

export function onHomeSubreddits(listener: (list: string[]) => void): () => void {
  subredditListeners.add(listener);
  return () => subredditListeners.delete(listener);
}

/** Runs while a user is signed in; answers the stop operation. */
export function startSettingsSync(): () => void {
  let stopped = false;
  deps
    .request("/me/settings")
    .then((answer) => {
      if (stopped) return;
      const values =
        typeof answer.values === "object" && answer.values !== null && !Array.isArray(answer.values)
          ? (answer.values as SyncedSettings)
          : {};
      if (answer.updatedAt !== undefined && answer.updatedAt !== null) applyRemoteSettings(values);
      else queueSettingsChange(localValues());
    })
    .catch(() => {});
  const queueLocal = () => queueSettingsChange(localValues());
  const stopAudio = onAudioPrefs(queueLocal);
  const stopDesktop = onDesktopPrefs(queueLocal);
  const stopRealtime = deps.subscribeRealtime((message) => {
    if (message.type !== "settings.updated") return;
    const origin = message.origin;
    if (origin !== undefined && origin !== null && origin !== "" && String(origin) === deps.sessionId()) return;
    const values = message.values;
    applyRemoteSettings(typeof values === "object" && values !== null && !Array.isArray(values) ? (values as SyncedSettings) : {});
  });
  return () => {
    stopped = true;
    stopAudio();
    stopDesktop();
    stopRealtime();
  };
}

/** Tests only: fresh module state and other collaborators. */
export function resetSettingsSyncForTests(next: Partial<SyncDeps> = {}): void {
  if (sendTimer !== null) clearTimeout(sendTimer);
  sendTimer = null;
  deps = { ...defaultDeps, ...next };
  lastKnown = {};
  pending = {};
  applying = false;
  subredditListeners.clear();
}
