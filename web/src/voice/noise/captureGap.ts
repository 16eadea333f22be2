// Notices the holes the browser's echo canceller leaves in the capture after a reconnection: it drops or
// zero-fills whole 10 ms blocks, so the capture goes digitally silent for a stretch and then resumes. RNNoise
// fed a capture full of such holes comes to take the steady sound between them for noise and keeps doing so
// after the holes stop; its state from before the hole is worth nothing to what comes after it.

/** Below one step of 16-bit audio: what no microphone's own noise reaches, only a zero-filled block. */
export const DIGITAL_SILENCE = 1 / 32768;
/**
 * A run of digital silence this long (about 2.7 ms at 48 kHz) is a hole in the capture. A voice or a tone
 * crosses zero for a sample or two at a time, never for this long.
 */
export const GAP_SAMPLES = 128;

export class CaptureGapWatch {
  private silentRun = 0;
  private inGap = false;

  /** Reads one block of the capture; true when a hole ended in it and sound came back. */
  feed(block: Float32Array): boolean {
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
}
