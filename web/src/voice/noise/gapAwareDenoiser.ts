// One channel of the microphone through RNNoise, frame by frame, kept from the holes the echo canceller
// leaves in the capture after reconnections: RNNoise fed a capture full of them comes to take a steady voice
// for noise and keeps silencing it after they stop. While holes come the capture passes as it is, and
// RNNoise then starts with a fresh state, which is what a new chain would bring.
import { CaptureGapWatch } from "./captureGap";
import { type FrameStep, GapRecovery } from "./gapRecovery";
import { FRAME, type Rnnoise } from "./rnnoiseModule";

/**
 * The output runs this many samples behind the input: the most a 480-sample frame can lag behind the audio
 * thread's blocks of 128 (the multiples of 32 up to 448), so every block finds its samples already denoised.
 */
export const LATENCY = 448;
const FIFO = 2048;

/** Sees every frame: what went into RNNoise, what the chain sent for it, and what was done with it. */
export type FrameTap = (input: Float32Array, sent: Float32Array, step: FrameStep) => void;

export class GapAwareDenoiser {
  private state: number;
  private readonly frame = new Float32Array(FRAME);
  private readonly work = new Float32Array(FRAME);
  // RNNoise's output is a frame behind its input (its windows overlap by half): the capture sent in its
  // place is too, so the two join without a jump.
  private readonly previous = new Float32Array(FRAME);
  private filled = 0;
  private readonly fifo = new Float32Array(FIFO);
  private readAt = 0;
  private writeAt = LATENCY;
  private readonly watch = new CaptureGapWatch();
  private readonly recovery = new GapRecovery();
  private holeEnded = false;
  /** Set while the frames are being recorded (a test's switch on the worklet's port). */
  tap: FrameTap | null = null;

  constructor(private readonly rnnoise: Rnnoise) {
    this.state = rnnoise.createState();
  }

  /**
   * Denoises `input` into `output` (same length). `capture` is the capture as it arrived, ahead of any
   * filter, read for holes; null when the chain has none to give.
   */
  process(input: Float32Array, capture: Float32Array | null, output: Float32Array): void {
    if (capture && this.watch.feed(capture)) this.holeEnded = true;
    for (const sample of input) {
      this.frame[this.filled++] = sample;
      if (this.filled === FRAME) this.frameDone();
    }
    for (let i = 0; i < output.length; i++) {
      output[i] = this.fifo[this.readAt] ?? 0;
      this.readAt = (this.readAt + 1) % FIFO;
    }
  }

  destroy(): void {
    this.rnnoise.destroyState(this.state);
  }

  private frameDone(): void {
    this.filled = 0;
    const step = this.recovery.next(this.holeEnded);
    this.holeEnded = false;
    if (step.fresh) {
      this.rnnoise.destroyState(this.state);
      this.state = this.rnnoise.createState();
    }
    if (step.denoise) {
      this.work.set(this.frame);
      this.rnnoise.processFrame(this.state, this.work);
    }
    const sent = step.bypass ? this.previous : this.work;
    this.tap?.(this.frame, sent, step);
    this.send(sent);
    this.previous.set(this.frame);
  }

  private send(frame: Float32Array): void {
    for (const sample of frame) {
      this.fifo[this.writeAt] = sample;
      this.writeAt = (this.writeAt + 1) % FIFO;
    }
  }
}
