import { beforeAll, describe, expect, it } from "vitest";

// Runs the real worklet file against a stand-in of the audio thread's globals.
interface Gate {
  process(inputs: Float32Array[][], outputs: Float32Array[][]): boolean;
  port: { onmessage: (e: { data: unknown }) => void; posted: unknown[] };
}
let GateClass: new () => Gate;

beforeAll(async () => {
  const g = globalThis as Record<string, unknown>;
  g.sampleRate = 48000;
  g.AudioWorkletProcessor = class {
    port = { posted: [] as unknown[], onmessage: (_: unknown) => {}, postMessage(m: unknown) { this.posted.push(m); } };
  };
  g.registerProcessor = (name: string, cls: new () => Gate) => {
    if (name === "voice-gate") GateClass = cls;
  };
  // @ts-expect-error a plain script served as it is, with no types
  await import("../../public/voice-gate-worklet.js");
});

const BLOCK = 128;
const LOUD = 0.1; // -20 dBFS
const QUIET = 0.0001; // -80 dBFS

function run(gate: Gate, level: number, blocks: number): Float32Array[] {
  const outs: Float32Array[] = [];
  for (let b = 0; b < blocks; b++) {
    const input = new Float32Array(BLOCK).fill(level);
    const out = new Float32Array(BLOCK);
    gate.process([[input]], [[out]]);
    outs.push(out);
  }
  return outs;
}

const opened = (gate: Gate) => (gate as unknown as { hold: number }).hold > 0;

describe("voice gate", () => {
  it.each([
    [6, true],
    [5, false],
  ])("%i blocks at the threshold or above open the gate: %s", (blocks, open) => {
    const gate = new GateClass();
    run(gate, LOUD, blocks);
    expect(opened(gate)).toBe(open);
  });

  it("a tone alternating above and below the threshold never opens it", () => {
    const gate = new GateClass();
    for (let i = 0; i < 200; i++) {
      run(gate, LOUD, 1);
      run(gate, QUIET, 1);
      expect(opened(gate)).toBe(false);
    }
  });

  it.each([
    // seconds of tone, then how long (s) the gate stays open after it stops
    [4, 2.15],
    [6 * BLOCK / 48000, 0.15],
  ])("after %f s of tone the gate stays open about %f s", (toneSeconds, openSeconds) => {
    const gate = new GateClass();
    run(gate, LOUD, Math.round((toneSeconds * 48000) / BLOCK));
    let blocks = 0;
    while (opened(gate) && blocks < 10000) {
      run(gate, QUIET, 1);
      blocks++;
    }
    expect(Math.abs((blocks * BLOCK) / 48000 - openSeconds)).toBeLessThan(0.01);
  });

  it("the first 20 ms of output are silence, then the delayed input passes", () => {
    const gate = new GateClass();
    const outs = run(gate, LOUD, 20);
    const samples = outs.flatMap((o) => [...o]);
    expect(samples.slice(0, 960).every((s) => s === 0)).toBe(true);
    expect(samples.at(-1)).toBeGreaterThan(0.09);
  });

  it("reports its level every 37th block and follows a new threshold at once", () => {
    const gate = new GateClass();
    run(gate, LOUD, 37);
    expect(gate.port.posted).toEqual([{ type: "level", db: expect.closeTo(-20, 3), open: true }]);
    gate.port.onmessage({ data: { type: "threshold", value: -10 } });
    gate.port.onmessage({ data: { type: "reset" } });
    run(gate, LOUD, 40);
    expect(opened(gate)).toBe(false);
    gate.port.onmessage({ data: { type: "threshold", value: "x" } });
    expect((gate as unknown as { threshold: number }).threshold).toBe(-10);
  });

  it("passes the input unchanged while disabled, and writes silence without input", () => {
    const gate = new GateClass();
    gate.port.onmessage({ data: { type: "enable", value: false } });
    const input = new Float32Array(BLOCK).fill(0.3);
    const out = new Float32Array(BLOCK);
    gate.process([[input]], [[out]]);
    expect([...out]).toEqual([...input]);
    out.fill(1);
    gate.process([[]], [[out]]);
    expect(out.every((s) => s === 0)).toBe(true);
  });

  it("ends once told to stop: its chain is gone while the room's shared context goes on", () => {
    const gate = new GateClass();
    const out = new Float32Array(BLOCK);
    expect(gate.process([[new Float32Array(BLOCK).fill(LOUD)]], [[out]])).toBe(true);
    gate.port.onmessage({ data: { type: "stop" } });
    expect(gate.process([[new Float32Array(BLOCK).fill(LOUD)]], [[out]])).toBe(false);
    expect(gate.process([[]], [[out]])).toBe(false);
  });
});
