// The level of received sound, read from the track itself: the receiver's own statistics count the sound
// after the playing element's volume, and the room's voices play through muted elements when equalised.
// One audio context serves every meter and is closed with the last of them.

export interface LevelMeter {
  /** The sound's RMS level just now, 0 to 1. */
  level(): number;
  close(): void;
}

export interface LevelMeters {
  meter(track: MediaStreamTrack): LevelMeter;
}

export class AudioLevelMeters implements LevelMeters {
  private context: AudioContext | null = null;
  private open = 0;

  meter(track: MediaStreamTrack): LevelMeter {
    const context = (this.context ??= new AudioContext({ latencyHint: "playback" }));
    context.resume().catch(() => {});
    const source = context.createMediaStreamSource(new MediaStream([track]));
    const analyser = context.createAnalyser();
    analyser.fftSize = 2048;
    source.connect(analyser);
    this.open++;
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
        if (--this.open > 0) return;
        this.context?.close().catch(() => {});
        this.context = null;
      },
    };
  }
}
