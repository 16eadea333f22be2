// Records what the program's RNNoise worklet is given and sends, frame by frame, for a replay outside the
// browser: every chain built from here on is asked for its frames (the worklet's test switch), and `save`
// writes each chain's recording into a folder: `chain-N.input.f32` (the 480-sample frames RNNoise was
// given, one after another), `chain-N.sent.f32` (the level of what the chain sent per frame),
// `chain-N.steps.u8` (per frame: 1 a fresh state, 2 denoised, 4 the capture sent in its place) and
// `chain-N.json` (the audio clock at each second's first frame).
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const PROCESSOR = "mirevalta-rnnoise";

/** From now on, each RNNoise node the page makes records its frames into the page's memory. */
export async function tapeRnnoise(page) {
  await page.evaluate((name) => {
    if (window.__mvNoiseTapes) return;
    const tapes = [];
    window.__mvNoiseTapes = tapes;
    const Base = window.AudioWorkletNode;
    window.AudioWorkletNode = class extends Base {
      constructor(context, processor, options) {
        super(context, processor, options);
        if (processor !== name) return;
        const tape = { made: Date.now(), chunks: [] };
        tapes.push(tape);
        this.port.addEventListener("message", (event) => {
          if (event.data?.type === "tape") tape.chunks.push(event.data);
        });
        this.port.start();
        this.port.postMessage({ type: "record" });
      }
    };
  }, PROCESSOR);
}

function bytes(base64) {
  return Buffer.from(base64, "base64");
}

/** Writes every chain's recording into `dir`; answers how many seconds each holds. */
export async function saveTapes(page, dir) {
  mkdirSync(dir, { recursive: true });
  const count = await page.evaluate(() => window.__mvNoiseTapes?.length ?? 0);
  const seconds = [];
  for (let n = 0; n < count; n++) {
    const length = await page.evaluate((i) => window.__mvNoiseTapes[i].chunks.length, n);
    const parts = { input: [], sent: [], steps: [] };
    const times = [];
    // A few seconds per call: each answer goes over the debugging connection as text.
    for (let from = 0; from < length; from += 10) {
      const got = await page.evaluate(
        ([i, start]) => {
          const text = (array) => {
            const u8 = new Uint8Array(array.buffer, array.byteOffset, array.byteLength);
            let s = "";
            for (let k = 0; k < u8.length; k += 0x8000) s += String.fromCharCode(...u8.subarray(k, k + 0x8000));
            return btoa(s);
          };
          return window.__mvNoiseTapes[i].chunks.slice(start, start + 10).map((c) => ({
            time: c.time,
            input: text(c.input),
            sent: text(c.sentLevel),
            steps: text(c.steps),
          }));
        },
        [n, from],
      );
      for (const c of got) {
        times.push(c.time);
        parts.input.push(bytes(c.input));
        parts.sent.push(bytes(c.sent));
        parts.steps.push(bytes(c.steps));
      }
    }
    const made = await page.evaluate((i) => window.__mvNoiseTapes[i].made, n);
    writeFileSync(join(dir, `chain-${n}.input.f32`), Buffer.concat(parts.input));
    writeFileSync(join(dir, `chain-${n}.sent.f32`), Buffer.concat(parts.sent));
    writeFileSync(join(dir, `chain-${n}.steps.u8`), Buffer.concat(parts.steps));
    writeFileSync(join(dir, `chain-${n}.json`), JSON.stringify({ made, times }));
    seconds.push(length);
  }
  return seconds;
}
