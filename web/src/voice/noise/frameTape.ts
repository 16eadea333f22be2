// A recording of the RNNoise chain's frames, for tests that replay what the worklet was given: each frame's
// exact input to RNNoise, the level of what the chain sent for it, and what was done with it. Sent on the
// worklet's port a second at a time; made only when a test asks for it.
import type { FrameStep } from "./gapRecovery";
import { FRAME } from "./rnnoiseModule";

/** Frames in one message: a second. */
export const TAPE_FRAMES = 100;
export const TAPE_FRESH = 1;
export const TAPE_DENOISE = 2;
export const TAPE_BYPASS = 4;

export interface TapeChunk {
  type: "tape";
  /** The audio thread's clock at the chunk's first frame, in seconds. */
  time: number;
  input: Float32Array;
  sentLevel: Float32Array;
  steps: Uint8Array;
}

export class FrameTape {
  private chunk: TapeChunk | null = null;
  private count = 0;

  constructor(
    private readonly post: (chunk: TapeChunk) => void,
    private readonly now: () => number,
  ) {}

  record(input: Float32Array, sent: Float32Array, step: FrameStep): void {
    this.chunk ??= {
      type: "tape",
      time: this.now(),
      input: new Float32Array(TAPE_FRAMES * FRAME),
      sentLevel: new Float32Array(TAPE_FRAMES),
      steps: new Uint8Array(TAPE_FRAMES),
    };
    this.chunk.input.set(input, this.count * FRAME);
    let sum = 0;
    for (const v of sent) sum += v * v;
    this.chunk.sentLevel[this.count] = Math.sqrt(sum / sent.length);
    this.chunk.steps[this.count] = (step.fresh ? TAPE_FRESH : 0) | (step.denoise ? TAPE_DENOISE : 0) | (step.bypass ? TAPE_BYPASS : 0);
    this.count += 1;
    if (this.count < TAPE_FRAMES) return;
    this.post(this.chunk);
    this.chunk = null;
    this.count = 0;
  }
}
