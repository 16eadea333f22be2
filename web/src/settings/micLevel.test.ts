import { expect, it } from "vitest";
import { frameDb, meterPosition, thresholdHint } from "./micLevel";

it.each([
  [new Float32Array(1024), 0],
  [new Float32Array(1024).fill(1), 1],
  [new Float32Array(1024).fill(0.01), 0.5],
])("a frame's level sits on the meter between -70 and -10 dB", (samples, position) => {
  expect(meterPosition(frameDb(samples))).toBeCloseTo(position, 5);
});

it.each([
  [-70, "deixa passar quase tudo"],
  [-55, "deixa passar quase tudo"],
  [-54, "equilibrado"],
  [-36, "equilibrado"],
  [-35, "só voz forte e perto do microfone"],
])("the isolation threshold %d dB is hinted as %s", (db, hint) => {
  expect(thresholdHint(db)).toBe(hint);
});
