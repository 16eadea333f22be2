// The user's microphone and output preferences, the capture constraints made from them and the bitrates the
// voice room publishes with.
import { STORED_KEYS, readJson, writeJson } from "../app/storage";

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

export const DEFAULT_AUDIO_PREFS: AudioPrefs = {
  inputDeviceId: "",
  outputDeviceId: "",
  noiseMode: "ai",
  echoCancellation: true,
  autoGainControl: true,
  gateThresholdDb: -48,
  voiceQuality: "alta",
  equalizeVoices: true,
  duckStreams: true,
};

export const micBitrates: Record<VoiceQuality, number> = { normal: 32000, alta: 64000, estudio: 96000 };

export function readAudioPrefs(): AudioPrefs {
  const stored = readJson(STORED_KEYS.audioPrefs);
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return { ...DEFAULT_AUDIO_PREFS };
  return { ...DEFAULT_AUDIO_PREFS, ...(stored as Partial<AudioPrefs>) };
}

type Listener = (prefs: AudioPrefs) => void;
const listeners = new Set<Listener>();

/** Every running voice gate; a new threshold reaches them at once. */
export const liveGateNodes = new Set<{ port: { postMessage(message: unknown): void } }>();

export function writeAudioPrefs(prefs: AudioPrefs): void {
  writeJson(STORED_KEYS.audioPrefs, prefs);
  for (const node of liveGateNodes) node.port.postMessage({ type: "threshold", value: prefs.gateThresholdDb });
  for (const listener of [...listeners]) listener(prefs);
}

export function onAudioPrefs(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export type MicConstraints = MediaTrackConstraints & { voiceIsolation?: boolean };

export function micConstraints(prefs: AudioPrefs): MicConstraints {
  const constraints: MicConstraints = {
    echoCancellation: prefs.echoCancellation,
    autoGainControl: prefs.autoGainControl,
    noiseSuppression: prefs.noiseMode === "standard" || prefs.noiseMode === "isolation",
    channelCount: 1,
  };
  if (prefs.inputDeviceId) constraints.deviceId = { exact: prefs.inputDeviceId };
  if (prefs.noiseMode === "isolation") constraints.voiceIsolation = true;
  return constraints;
}
