// What the RNNoise chain does frame by frame around the holes in the capture. Starting RNNoise afresh after
// every hole would silence it: a new state passes sound only after a few frames, and the holes come every
// other 10 ms. So while holes come, the capture passes as it is; once it has been whole for a while, a fresh
// state starts, and it is heard once it has had a few frames to settle.

/** Frames (10 ms) the capture stays whole before RNNoise starts again. */
export const WHOLE_FRAMES = 30;
/** Frames a fresh state runs unheard first: it passes a steady sound fully after about 5. */
export const SETTLE_FRAMES = 10;

export interface FrameStep {
  /** Start a new denoise state before this frame. */
  fresh: boolean;
  /** Run RNNoise over this frame. */
  denoise: boolean;
  /** Send the capture itself instead of RNNoise's output. */
  bypass: boolean;
}

const DENOISE: FrameStep = { fresh: false, denoise: true, bypass: false };
const BYPASS: FrameStep = { fresh: false, denoise: false, bypass: true };

export class GapRecovery {
  private phase: "denoise" | "holes" | "settling" = "denoise";
  private frames = 0;

  /** The step for the next frame; `holeEnded` when a hole in the capture ended since the last one. */
  next(holeEnded: boolean): FrameStep {
    if (holeEnded) {
      this.phase = "holes";
      this.frames = 0;
      return BYPASS;
    }
    if (this.phase === "denoise") return DENOISE;
    this.frames += 1;
    if (this.phase === "holes") {
      if (this.frames < WHOLE_FRAMES) return BYPASS;
      this.phase = "settling";
      this.frames = 0;
      return { fresh: true, denoise: true, bypass: true };
    }
    if (this.frames < SETTLE_FRAMES) return { ...DENOISE, bypass: true };
    this.phase = "denoise";
    return DENOISE;
  }
}
