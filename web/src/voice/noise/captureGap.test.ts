import { describe, expect, it } from "vitest";
import { CaptureGapWatch, DIGITAL_SILENCE, GAP_SAMPLES } from "./captureGap";
import { GapRecovery, SETTLE_FRAMES, WHOLE_FRAMES } from "./gapRecovery";

const SOUND = 0.2;
const ROOM = 0.0005; // about −66 dBFS: a quiet room's own noise, never a hole

function blocks(...runs: [number, number][]): Float32Array[] {
  const samples = runs.flatMap(([value, count]) => Array.from({ length: count }, (_, i) => (i % 2 ? value : -value)));
  const out: Float32Array[] = [];
  for (let i = 0; i < samples.length; i += 128) out.push(Float32Array.from(samples.slice(i, i + 128)));
  return out;
}

describe("the watch for holes in the capture", () => {
  it.each([
    ["a zero-filled 10 ms block", [[SOUND, 300], [0, 480], [SOUND, 300]], 1],
    ["a hole across blocks, counted once", [[SOUND, 100], [0, 700], [SOUND, 500]], 1],
    ["two holes", [[SOUND, 256], [0, 480], [SOUND, 256], [0, 480], [SOUND, 256]], 2],
    ["samples below one 16-bit step", [[SOUND, 300], [DIGITAL_SILENCE / 2, 480], [SOUND, 300]], 1],
    ["zeros shorter than a hole", [[SOUND, 300], [0, GAP_SAMPLES - 1], [SOUND, 300]], 0],
    ["a quiet room", [[SOUND, 300], [ROOM, 2000], [SOUND, 300]], 0],
    ["a hole not over yet", [[SOUND, 300], [0, 2000]], 0],
  ] as [string, [number, number][], number][])("%s: %i", (_name, runs, holes) => {
    const watch = new CaptureGapWatch();
    expect(blocks(...runs).filter((block) => watch.feed(block)).length).toBe(holes);
  });
});

describe("the chain's frames around holes", () => {
  const steps = (recovery: GapRecovery, frames: number) => Array.from({ length: frames }, () => recovery.next(false));

  it("passes the capture while holes come, then runs a fresh state unheard before it is heard", () => {
    const recovery = new GapRecovery();
    expect(recovery.next(false)).toEqual({ fresh: false, denoise: true, bypass: false });
    expect(recovery.next(true)).toMatchObject({ denoise: false, bypass: true });
    // Another hole before the capture has been whole long enough starts the wait again.
    steps(recovery, WHOLE_FRAMES - 2);
    expect(recovery.next(true)).toMatchObject({ bypass: true });
    const whole = steps(recovery, WHOLE_FRAMES + SETTLE_FRAMES + 1);
    expect(whole.filter((s) => s.fresh).length).toBe(1);
    expect(whole.findIndex((s) => s.fresh)).toBe(WHOLE_FRAMES - 1);
    expect(whole.findIndex((s) => !s.bypass)).toBe(WHOLE_FRAMES - 1 + SETTLE_FRAMES);
    expect(whole.slice(WHOLE_FRAMES - 1).every((s) => s.denoise)).toBe(true);
  });

  it("a hole while the fresh state settles sends it back to waiting", () => {
    const recovery = new GapRecovery();
    recovery.next(true);
    steps(recovery, WHOLE_FRAMES + 2);
    expect(recovery.next(true)).toMatchObject({ denoise: false, bypass: true });
    expect(steps(recovery, WHOLE_FRAMES).filter((s) => s.fresh).length).toBe(1);
  });
});
