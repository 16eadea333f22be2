// The microphone test's meter: the loudness of one analyser frame on a 0..1 scale from -70 dB to -10 dB.
export const METER_FLOOR_DB = -70;
export const METER_RANGE_DB = 60;

export function meterPosition(db: number): number {
  return Math.min(1, Math.max(0, (db - METER_FLOOR_DB) / METER_RANGE_DB));
}

/** dB of the samples' root mean square; silence counts as 0.000001. */
export function frameDb(samples: Float32Array): number {
  let sum = 0;
  for (const s of samples) sum += s * s;
  const rms = samples.length > 0 ? Math.sqrt(sum / samples.length) : 0;
  return 20 * Math.log10(rms === 0 ? 0.000001 : rms);
}

/** The isolation threshold's hint beside its slider. */
export function thresholdHint(db: number): string {
  if (db <= -55) return "deixa passar quase tudo";
  if (db >= -35) return "só voz forte e perto do microfone";
  return "equilibrado";
}
