// The user's microphone and output preferences as the voice side reads them, the capture constraints made
// from them and the bitrates the voice room publishes with. The record itself is kept by the one preferences
// store (../prefs/audioPrefs), so a change from the settings screen or the settings sync reaches every reader.
import {
  AUDIO_DEFAULTS,
  type AudioPrefs as StoredAudioPrefs,
  onAudioPrefs as onStoredAudioPrefs,
  readAudioPrefs as readStoredAudioPrefs,
  writeAudioPrefs as writeStoredAudioPrefs,
} from "../prefs/audioPrefs";

export type NoiseMode = "off" | "standard" | "ai" | "isolation";
export type VoiceQuality = "normal" | "alta" | "estudio";

export interface AudioPrefs extends StoredAudioPrefs {
  noiseMode: NoiseMode;
  voiceQuality: VoiceQuality;
}

export const DEFAULT_AUDIO_PREFS: AudioPrefs = { ...(AUDIO_DEFAULTS as AudioPrefs) };

export const micBitrates: Record<VoiceQuality, number> = { normal: 32000, alta: 64000, estudio: 96000 };

export function readAudioPrefs(): AudioPrefs {
  return readStoredAudioPrefs() as AudioPrefs;
}

type Listener = (prefs: AudioPrefs) => void;

/** Every running voice gate; a new threshold reaches them at once. */
export const liveGateNodes = new Set<{ port: { postMessage(message: unknown): void } }>();

// Registered when the voice side loads, before any other listener: the running gates hear a new threshold
// first, whoever wrote it.
onStoredAudioPrefs((prefs) => {
  for (const node of liveGateNodes) node.port.postMessage({ type: "threshold", value: prefs.gateThresholdDb });
});

export function writeAudioPrefs(prefs: AudioPrefs): void {
  writeStoredAudioPrefs(prefs);
}

export function onAudioPrefs(listener: Listener): () => void {
  return onStoredAudioPrefs(listener as (prefs: StoredAudioPrefs) => void);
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
