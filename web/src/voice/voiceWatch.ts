// What the voice room reads of its own media once a second, and what it makes of it: whether sound has
// stopped arriving from everyone while the room still believes it is connected (a media server that
// stalls says nothing to the signalling for a while), and whether the own microphone hears sound that
// the chain no longer sends (the processed level gone silent with the capture still loud).

export interface WatchSample {
  /** The room reports itself connected (not reconnecting). */
  connected: boolean;
  /** Packets received so far on the unmuted microphones of the others; null when there is none to hear. */
  remotePackets: number | null;
  /** The own microphone is published, on and unmuted. */
  micLive: boolean;
  /** RMS level (0 to 1) of the capture ahead of the processing, or null when the chain does not tell. */
  inputLevel: number | null;
  /** The level (0 to 1) the sender reads of the processed track, or null when unknown. */
  sentLevel: number | null;
}

export interface WatchVerdict {
  /** No sound has arrived from anyone for a while. */
  silentRoom: boolean;
  /** The microphone chain should be built again now. */
  rebuildMic: boolean;
}

export const SILENT_ROOM_MS = 3000;
export const MUTED_CHAIN_MS = 4000;
export const REBUILD_SPACING_MS = 60_000;
/**
 * Capture louder than this is sound (about −30 dBFS): a voice near the microphone, not the room's background,
 * which RNNoise is there to take away.
 */
export const INPUT_SOUND = 0.03;
/** A sent level below this is silence (about −50 dBFS on the sender's scale). */
export const SENT_SILENT = 0.003;

export class VoiceWatch {
  private lastPackets: number | null = null;
  private packetsSince = 0;
  private mutedSince: number | null = null;
  private lastRebuild = -Infinity;

  step(sample: WatchSample, now: number): WatchVerdict {
    return { silentRoom: this.roomSilent(sample, now), rebuildMic: this.chainSilent(sample, now) };
  }

  private roomSilent({ connected, remotePackets }: WatchSample, now: number): boolean {
    if (!connected || remotePackets === null) {
      this.lastPackets = null;
      return false;
    }
    if (this.lastPackets === null || remotePackets !== this.lastPackets) {
      this.lastPackets = remotePackets;
      this.packetsSince = now;
      return false;
    }
    return now - this.packetsSince >= SILENT_ROOM_MS;
  }

  private chainSilent({ micLive, inputLevel, sentLevel }: WatchSample, now: number): boolean {
    const silentChain = micLive && inputLevel !== null && sentLevel !== null && inputLevel > INPUT_SOUND && sentLevel < SENT_SILENT;
    if (!silentChain) {
      this.mutedSince = null;
      return false;
    }
    this.mutedSince ??= now;
    if (now - this.mutedSince < MUTED_CHAIN_MS || now - this.lastRebuild < REBUILD_SPACING_MS) return false;
    this.lastRebuild = now;
    this.mutedSince = null;
    return true;
  }
}
