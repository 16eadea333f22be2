// Notices the holes the browser's echo canceller leaves in the capture after a reconnection. It zero-fills
// whole blocks, so the capture goes digitally silent for a stretch and then resumes; and, for seconds on end,
// it pushes blocks down to a hundredth of the level around them within a few milliseconds. RNNoise fed a
// capture broken up like that comes to take the steady sound between the holes for noise, and keeps doing so
// after they stop.

/** Below one step of 16-bit audio: what no microphone's own noise reaches, only a zero-filled block. */
export const DIGITAL_SILENCE = 1 / 32768;
/**
 * A run of digital silence this long (about 2.7 ms at 48 kHz) is a hole in the capture. A voice or a tone
 * crosses zero for a sample or two at a time, never for this long.
 */
export const GAP_SAMPLES = 128;
/**
 * A block whose level is a tenth (−20 dB) of what the sound before it could have died away to has been pushed
 * down. Speech falls by less than 3 dB per block of 2.7 ms (a minute of a dry recording never does more); the
 * echo canceller's gain falls by tens of dB over two or three blocks.
 */
export const DROP_RATIO = 0.1;
/** How far (−3 dB) the level may fall from one block of 128 samples to the next as sound dies away. */
const FALL_PER_BLOCK = 10 ** (-3 / 20);
/** Only a fall from at least this level (−40 dBFS, a voice near the microphone) counts as one. */
export const DROP_FROM = 0.01;

export class CaptureGapWatch {
  private silentRun = 0;
  private inGap = false;
  // The level the sound so far could have died away to by now.
  private envelope = 0;

  /** Reads one block of the capture; true when a hole ended in it, or it was pushed down. */
  feed(block: Float32Array): boolean {
    const ended = this.holeEnded(block);
    return this.pushedDown(block) || ended;
  }

  private holeEnded(block: Float32Array): boolean {
    let ended = false;
    for (const sample of block) {
      if (Math.abs(sample) < DIGITAL_SILENCE) {
        this.silentRun += 1;
        if (this.silentRun >= GAP_SAMPLES) this.inGap = true;
        continue;
      }
      this.silentRun = 0;
      if (this.inGap) {
        this.inGap = false;
        ended = true;
      }
    }
    return ended;
  }

  private pushedDown(block: Float32Array): boolean {
    if (block.length === 0) return false;
    let sum = 0;
    for (const sample of block) sum += sample * sample;
    const level = Math.sqrt(sum / block.length);
    const before = this.envelope * FALL_PER_BLOCK ** (block.length / 128);
    this.envelope = Math.max(level, before);
    return before >= DROP_FROM && level < before * DROP_RATIO;
  }
}
