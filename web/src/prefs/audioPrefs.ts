// The user's microphone and output preferences, kept as JSON in local storage and read through these operations
// only, so a change from the settings screen or the settings sync reaches every reader.
import { STORED_KEYS, readJson, writeJson } from "./storage";

export type NoiseMode = "off" | "standard" | "ai" | "isolation";
export type VoiceQuality = "normal" | "alta" | "estudio";

export interface AudioPrefs {
  inputDeviceId: string;
  outputDeviceId: string;
  noiseMode: NoiseMode;
  echoCancellation: boolean;
  autoGainControl: boolean;
  gateThresholdDb: number;
  voiceQuality: VoiceQuality;
  equalizeVoices: boolean;
  duckStreams: boolean;
}

export const DEFAULT_AUDIO_PREFS: AudioPrefs = Object.freeze({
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
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return { ...DEFAULT_AUDIO_PREFS };
  return { ...DEFAULT_AUDIO_PREFS, ...(stored as Partial<AudioPrefs>) };
}

export function writeAudioPrefs(prefs: AudioPrefs): void {
  writeJson(STORED_KEYS.audioPrefs, prefs);
  for (const listener of [...listeners]) listener(prefs);
}

export function onAudioPrefs(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
