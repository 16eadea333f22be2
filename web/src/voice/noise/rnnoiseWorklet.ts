// The microphone's RNNoise processor, on the audio thread. Input 0 is the signal to denoise, input 1 the
// capture as it arrived, read only for the holes the echo canceller leaves in it. Silent until RNNoise has
// loaded; if it cannot load, the signal passes as it is rather than the microphone going quiet. Either way
// it says so on its port: `{ type: "loaded" }` or `{ type: "failed", reason }`. A test may ask on the port
// for `{ type: "record" }`: the frames then come back on it as they pass (`frameTape.ts`).
import { FrameTape } from "./frameTape";
import { GapAwareDenoiser } from "./gapAwareDenoiser";
import { RNNOISE_PROCESSOR } from "./processorName";
import { Rnnoise } from "./rnnoiseModule";

declare class AudioWorkletProcessor {
  readonly port: MessagePort;
}
declare const currentTime: number;
declare function registerProcessor(name: string, processor: new (options: RnnoiseOptions) => AudioWorkletProcessor): void;

interface RnnoiseOptions {
  processorOptions: { wasmBinary: ArrayBuffer };
}

class RnnoiseProcessor extends AudioWorkletProcessor {
  private denoiser: GapAwareDenoiser | null = null;
  private failed = false;
  private stopped = false;
  private tape: FrameTape | null = null;

  constructor(options: RnnoiseOptions) {
    super();
    this.port.onmessage = (event: MessageEvent) => {
      if (event.data === "destroy") this.stop();
      else if ((event.data as { type?: unknown })?.type === "record") this.record();
    };
    Rnnoise.load(options.processorOptions.wasmBinary).then(
      (rnnoise) => {
        this.denoiser = new GapAwareDenoiser(rnnoise);
        if (this.tape) this.record();
        if (this.stopped) this.stop();
        this.port.postMessage({ type: "loaded" });
      },
      (error: unknown) => {
        this.failed = true;
        this.port.postMessage({ type: "failed", reason: String(error) });
      },
    );
  }

  process(inputs: Float32Array[][], outputs: Float32Array[][]): boolean {
    if (this.stopped) return false;
    const input = inputs[0]?.[0];
    const output = outputs[0]?.[0];
    if (!input || !output) return true;
    if (this.denoiser) this.denoiser.process(input, inputs[1]?.[0] ?? null, output);
    else if (this.failed) output.set(input);
    return true;
  }

  private record(): void {
    this.tape ??= new FrameTape(
      (chunk) => this.port.postMessage(chunk, [chunk.input.buffer, chunk.sentLevel.buffer, chunk.steps.buffer]),
      () => currentTime,
    );
    const tape = this.tape;
    if (this.denoiser) this.denoiser.tap = (input, sent, step) => tape.record(input, sent, step);
  }

  private stop(): void {
    this.stopped = true;
    this.denoiser?.destroy();
    this.denoiser = null;
  }
}

registerProcessor(RNNOISE_PROCESSOR, RnnoiseProcessor);
