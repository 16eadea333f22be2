// The audio preferences record, kept as JSON in local storage and read through these operations only.
import { STORED_KEYS, readJson, writeJson } from "./storage";

export type NoiseMode = "off" | "standard" | "ai" | "isolation";

export interface AudioPrefs {
  inputDeviceId: string;
  outputDeviceId: string;
  noiseMode: NoiseMode;
  echoCancellation: boolean;
  autoGainControl: boolean;
  gateThresholdDb: number;
  voiceQuality: string;
  equalizeVoices: boolean;
  duckStreams: boolean;
}

export const AUDIO_DEFAULTS: AudioPrefs = Object.freeze({
  inputDeviceId: "",
  outputDeviceId: "",
  noiseMode: "ai",
  echoCancellation: true,
  autoGainControl: true,
  gateThresholdDb: -48,
  voiceQuality: "alta",
  equalizeVoices: true,
  duckStreams: true,
});

type Listener = (prefs: AudioPrefs) => void;
const listeners = new Set<Listener>();

export function readAudioPrefs(): AudioPrefs {
  const stored = readJson(STORED_KEYS.audioPrefs);
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return { ...AUDIO_DEFAULTS };
  return { ...AUDIO_DEFAULTS, ...(stored as Partial<AudioPrefs>) };
}

export function writeAudioPrefs(prefs: AudioPrefs): void {
  writeJson(STORED_KEYS.audioPrefs, prefs);
  for (const listener of [...listeners]) listener(prefs);
}

export function onAudioPrefs(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
