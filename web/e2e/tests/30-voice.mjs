// The microphone's audio worklets under the production policy, fed by Chromium's fake microphone: the voice
// gate from its own file, RNNoise from the build's worklet and the library's WebAssembly files (SIMD and
// plain), which the worklet reports loaded before any sound is read from it.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { check } from "./helpers.mjs";

const ASSETS = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "dist", "assets");

/** The largest build file matching `pattern` (beside the RNNoise worklet sits the small module naming it). */
function asset(pattern) {
  const names = readdirSync(ASSETS).filter((f) => pattern.test(f));
  if (names.length === 0) throw new Error(`sem ${pattern} no build`);
  names.sort((a, b) => statSync(join(ASSETS, b)).size - statSync(join(ASSETS, a)).size);
  return `/assets/${names[0]}`;
}

/** The URL a noise-suppression stub module names: it holds nothing but that URL. */
function namedBy(pattern) {
  const names = readdirSync(ASSETS).filter((f) => pattern.test(f));
  names.sort((a, b) => statSync(join(ASSETS, a)).size - statSync(join(ASSETS, b)).size);
  const text = readFileSync(join(ASSETS, names[0] ?? ""), "utf8");
  const match = /^var (\w+)=`(\/assets\/[^`]+)`;export\{\1 as default\};?\s*$/.exec(text);
  check(match, `o módulo ${names[0]} não é só o endereço: ${text.slice(0, 120)}`);
  return match[2];
}

export const tests = [
  {
    name: "os worklets do microfone carregam sob a política de produção e processam o microfone falso",
    async run(ctx) {
      const page = await ctx.newPage();
      await page.goto(ctx.pageOrigin);
      await page.getByRole("heading", { name: "Entrar" }).waitFor();

      const gate = await page.evaluate(async () => {
        const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
        const ctx = new AudioContext();
        await ctx.audioWorklet.addModule("/voice-gate-worklet.js");
        const node = new AudioWorkletNode(ctx, "voice-gate", { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1] });
        node.port.postMessage({ type: "threshold", value: -70 });
        // The fake microphone beeps now and then: wait for a report that heard it.
        let last = null;
        const level = new Promise((resolve) => {
          node.port.onmessage = (e) => {
            if (e.data?.type !== "level") return;
            last = e.data;
            if (e.data.db > -120) resolve(e.data);
          };
          setTimeout(() => resolve(last ?? { none: true }), 8000);
        });
        ctx.createMediaStreamSource(stream).connect(node).connect(ctx.createMediaStreamDestination());
        await ctx.resume();
        const answer = await level;
        stream.getTracks().forEach((t) => t.stop());
        await ctx.close();
        return answer;
      });
      check(typeof gate.db === "number" && gate.db > -120, `nível do portão: ${JSON.stringify(gate)}`);

      // The three small modules loaded with the noise suppression name exactly these files.
      const worklet = asset(/^rnnoiseWorklet-.*\.js$/);
      check(namedBy(/^workletProcessor-.*\.js$/) === worklet, "o módulo do worklet não aponta para o worklet");
      check(namedBy(/^rnnoise-.*\.js$/) === asset(/^rnnoise-.*\.wasm$/), "o módulo do RNNoise não aponta para o WebAssembly");
      check(namedBy(/^rnnoise_simd-.*\.js$/) === asset(/^rnnoise_simd-.*\.wasm$/), "o módulo do RNNoise SIMD não aponta para o WebAssembly");
      for (const wasm of [asset(/^rnnoise-.*\.wasm$/), asset(/^rnnoise_simd-.*\.wasm$/)]) {
        const out = await page.evaluate(
          async ({ worklet, wasm }) => {
            const wasmBinary = await (await fetch(wasm)).arrayBuffer();
            const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
            const ctx = new AudioContext({ sampleRate: 48000 });
            await ctx.audioWorklet.addModule(worklet);
            const node = new AudioWorkletNode(ctx, "mirevalta-rnnoise", {
              numberOfInputs: 2,
              numberOfOutputs: 1,
              channelCount: 1,
              channelCountMode: "explicit",
              outputChannelCount: [1],
              processorOptions: { wasmBinary },
            });
            const loaded = new Promise((resolve) => {
              node.port.onmessage = (e) => resolve(e.data);
              setTimeout(() => resolve({ type: "no word" }), 10000);
            });
            const analyser = ctx.createAnalyser();
            const source = ctx.createMediaStreamSource(stream);
            source.connect(node, 0, 0).connect(analyser);
            source.connect(node, 0, 1);
            await ctx.resume();
            const word = await loaded;
            if (word?.type !== "loaded") {
              stream.getTracks().forEach((t) => t.stop());
              await ctx.close();
              return { word };
            }
            const samples = new Float32Array(analyser.fftSize);
            let peak = 0;
            for (let i = 0; i < 40 && peak === 0; i++) {
              await new Promise((r) => setTimeout(r, 100));
              analyser.getFloatTimeDomainData(samples);
              peak = Math.max(...samples.map(Math.abs));
            }
            stream.getTracks().forEach((t) => t.stop());
            await ctx.close();
            return { peak };
          },
          { worklet, wasm },
        );
        check(out.peak !== undefined, `RNNoise (${wasm}) não carregou: ${JSON.stringify(out.word)}`);
        check(out.peak > 0, `RNNoise (${wasm}) não deixou passar som nenhum`);
      }
    },
  },
];
