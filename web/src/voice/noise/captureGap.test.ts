import { describe, expect, it } from "vitest";
import { CaptureGapWatch, DIGITAL_SILENCE, DROP_FROM, GAP_SAMPLES } from "./captureGap";
import { GapRecovery, SETTLE_FRAMES, WHOLE_FRAMES } from "./gapRecovery";

const SOUND = 0.2;
const ROOM = 0.0005; // about −66 dBFS: a quiet room's own noise, never a hole

function blocks(...runs: [number, number][]): Float32Array[] {
  const samples = runs.flatMap(([value, count]) => Array.from({ length: count }, (_, i) => (i % 2 ? value : -value)));
  const out: Float32Array[] = [];
  for (let i = 0; i < samples.length; i += 128) out.push(Float32Array.from(samples.slice(i, i + 128)));
  return out;
}

/** Runs of 128 samples from `from` down to `to`, the level falling evenly in dB over `blocks` blocks. */
function fade(from: number, to: number, blocks: number): [number, number][] {
  return Array.from({ length: blocks + 1 }, (_, i) => [from * (to / from) ** (i / blocks), 128] as [number, number]);
}

describe("the watch for holes in the capture", () => {
  it.each([
    { name: "a zero-filled 10 ms block in a voice", runs: [[SOUND, 512], [0, 480], [SOUND, 512]], hole: true },
    { name: "a zero-filled 10 ms block in a quiet room", runs: [[ROOM, 512], [0, 480], [ROOM, 512]], hole: true },
    { name: "samples below one 16-bit step in a quiet room", runs: [[ROOM, 512], [DIGITAL_SILENCE / 2, 480], [ROOM, 512]], hole: true },
    { name: "zeros shorter than a hole in a quiet room", runs: [[ROOM, 512], [0, GAP_SAMPLES - 1], [ROOM, 512]], hole: false },
    { name: "a quiet room", runs: [[ROOM, 4096]], hole: false },
    { name: "a steady voice", runs: [[SOUND, 4096]], hole: false },
    // The echo canceller pushing the capture down within a block or over a few; a voice dying away by 40 dB
    // over 40 ms, faster than speech does.
    { name: "a block pushed down", runs: [[SOUND, 512], [SOUND / 100, 128], [SOUND, 512]], hole: true },
    { name: "a voice pushed down by 30 dB over three blocks", runs: [[SOUND, 512], ...fade(SOUND, SOUND / 30, 3), [SOUND / 30, 512]], hole: true },
    { name: "a block pushed down from below a voice's level", runs: [[DROP_FROM / 2, 512], [DROP_FROM / 200, 128], [DROP_FROM / 2, 512]], hole: false },
    { name: "a voice dying away", runs: [[SOUND, 512], ...fade(SOUND, SOUND / 100, 15), [SOUND / 100, 512]], hole: false },
  ] as { name: string; runs: [number, number][]; hole: boolean }[])("$name: $hole", ({ runs, hole }) => {
    const watch = new CaptureGapWatch();
    expect(blocks(...runs).some((block) => watch.feed(block))).toBe(hole);
  });

  it("tells a hole in a quiet room when the sound comes back, not while it lasts", () => {
    const watch = new CaptureGapWatch();
    const told = blocks([ROOM, 512], [0, 1024], [ROOM, 512]).map((block) => watch.feed(block));
    expect(told.map((t, i) => (t ? i : -1)).filter((i) => i >= 0)).toEqual([(512 + 1024) / 128]);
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
