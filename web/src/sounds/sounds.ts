// Short interface sounds with the user's preferences, grouped so voice and chat sounds can be turned off
// apart, and a guard against the same sound piling up.
import { STORED_KEYS, readJson, writeJson } from "../prefs/storage";
import { readAudioPrefs } from "../prefs/audioPrefs";

export interface SoundPrefs {
  enabled: boolean;
  volume: number;
  voice: boolean;
  chat: boolean;
}

export const DEFAULT_SOUND_PREFS: SoundPrefs = { enabled: true, volume: 0.6, voice: true, chat: true };

export type SoundName =
  | "voice_join"
  | "voice_leave"
  | "peer_join"
  | "peer_leave"
  | "stream_start"
  | "stream_stop"
  | "mute"
  | "unmute"
  | "deafen"
  | "undeafen"
  | "message_in"
  | "message_sent"
  | "reaction"
  | "error";

const VOICE_GROUP = new Set<SoundName>([
  "voice_join",
  "voice_leave",
  "peer_join",
  "peer_leave",
  "stream_start",
  "stream_stop",
  "mute",
  "unmute",
  "deafen",
  "undeafen",
]);
const CHAT_GROUP = new Set<SoundName>(["message_in", "message_sent", "reaction"]);
const REPEAT_GUARD_MS = 120;

export function readSoundPrefs(): SoundPrefs {
  const stored = readJson(STORED_KEYS.sfx);
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return { ...DEFAULT_SOUND_PREFS };
  return { ...DEFAULT_SOUND_PREFS, ...(stored as Partial<SoundPrefs>) };
}

export function writeSoundPrefs(prefs: SoundPrefs): void {
  writeJson(STORED_KEYS.sfx, prefs);
}

export function soundUrl(name: SoundName): string {
  return `/sounds/sfx_${name}.wav`;
}

/** Whether the preferences let this sound play at all. */
export function soundAllowed(prefs: SoundPrefs, name: SoundName): boolean {
  if (!prefs.enabled) return false;
  if (VOICE_GROUP.has(name)) return prefs.voice;
  if (CHAT_GROUP.has(name)) return prefs.chat;
  return true;
}

export function clampVolume(volume: unknown): number {
  if (typeof volume !== "number" || Number.isNaN(volume)) return DEFAULT_SOUND_PREFS.volume;
  return Math.min(1, Math.max(0, volume));
}

const lastStart = new Map<SoundName, number>();
const preloaded = new Map<SoundName, HTMLAudioElement>();

type SinkAudio = HTMLAudioElement & { setSinkId?: (id: string) => Promise<void> };

export function playSound(name: SoundName): void {
  const prefs = readSoundPrefs();
  if (!soundAllowed(prefs, name)) return;
  const now = performance.now();
  const last = lastStart.get(name);
  if (last !== undefined && now - last < REPEAT_GUARD_MS) return;
  lastStart.set(name, now);
  try {
    let source = preloaded.get(name);
    if (!source) {
      source = new Audio(soundUrl(name));
      source.preload = "auto";
      preloaded.set(name, source);
    }
    // A copy of the preloaded element, so the same sound can overlap itself.
    const copy = source.cloneNode(true) as SinkAudio;
    copy.volume = clampVolume(prefs.volume);
    const output = readAudioPrefs().outputDeviceId;
    if (output && typeof copy.setSinkId === "function") copy.setSinkId(output).catch(() => {});
    const played = copy.play();
    if (played && typeof played.catch === "function") played.catch(() => {});
  } catch {
    // a sound that cannot play is no error of the caller
  }
}

/** The call chime: three rising sine tones, synthesised; it does not consult the sound preferences. */
export function playChime(): void {
  try {
    const ctx = new AudioContext();
    const start = ctx.currentTime;
    [660, 880, 990].forEach((frequency, i) => {
      const at = start + i * 0.12;
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.type = "sine";
      osc.frequency.value = frequency;
      gain.gain.setValueAtTime(0.0001, at);
      gain.gain.exponentialRampToValueAtTime(0.12, at + 0.02);
      gain.gain.exponentialRampToValueAtTime(0.0001, at + 0.22);
      osc.connect(gain).connect(ctx.destination);
      osc.start(at);
      osc.stop(at + 0.25);
    });
    setTimeout(() => void ctx.close().catch(() => {}), 1200);
  } catch {
    // no audio context: no chime
  }
}

export function resetSoundsForTests(): void {
  lastStart.clear();
  preloaded.clear();
}
