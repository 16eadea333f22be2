// What the voice side makes of the audio preferences (../prefs/audioPrefs): the capture constraints, the
// bitrates the voice room publishes with, and the running voice gates that follow a new threshold at once.
import { type AudioPrefs, type VoiceQuality, onAudioPrefs } from "../prefs/audioPrefs";

export const micBitrates: Record<VoiceQuality, number> = { normal: 32000, alta: 64000, estudio: 96000 };

interface GateNode {
  port: { postMessage(message: unknown): void };
}

let followingThreshold = false;

// The gates follow the stored threshold from the first running gate on, through a listener registered before
// any listener of the voice side: whoever writes a new threshold, the running gates hear it first.
function followThreshold(): void {
  if (followingThreshold) return;
  followingThreshold = true;
  onAudioPrefs((prefs) => {
    for (const node of liveGateNodes) node.port.postMessage({ type: "threshold", value: prefs.gateThresholdDb });
  });
}

class LiveGates extends Set<GateNode> {
  override add(node: GateNode): this {
    followThreshold();
    return super.add(node);
  }
}

/** Every running voice gate; a new threshold reaches them at once. */
export const liveGateNodes: Set<GateNode> = new LiveGates();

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
