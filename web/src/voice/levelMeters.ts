// The level of received sound, read from the track itself: the receiver's own statistics count the sound
// after the playing element's volume, and the room's voices play through muted elements when equalised.
// Each meter leases the voice room's shared context (roomAudioContext.ts) and gives it back when closed.
import { type SharedAudioContext, roomAudio } from "./roomAudioContext";

export interface LevelMeter {
  /** The sound's RMS level just now, 0 to 1. */
  level(): number;
  close(): void;
}

export interface LevelMeters {
  meter(track: MediaStreamTrack): LevelMeter;
}

export class AudioLevelMeters implements LevelMeters {
  constructor(private readonly contexts: SharedAudioContext = roomAudio) {}

  meter(track: MediaStreamTrack): LevelMeter {
    const lease = this.contexts.acquire();
    let source: MediaStreamAudioSourceNode;
    let analyser: AnalyserNode;
    try {
      source = lease.context.createMediaStreamSource(new MediaStream([track]));
      analyser = lease.context.createAnalyser();
    } catch (error) {
      lease.release();
      throw error;
    }
    analyser.fftSize = 2048;
    source.connect(analyser);
    const samples = new Float32Array(analyser.fftSize);
    let closed = false;
    return {
      level: () => {
        analyser.getFloatTimeDomainData(samples);
        let sum = 0;
        for (const v of samples) sum += v * v;
        return Math.sqrt(sum / samples.length);
      },
      close: () => {
        if (closed) return;
        closed = true;
        source.disconnect();
        lease.release();
      },
    };
  }
}
