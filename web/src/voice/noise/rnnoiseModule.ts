// RNNoise itself, from the noise suppression library's own WebAssembly build, instantiated here so the audio
// thread can start a denoise state afresh when the capture breaks up: the library's worklet keeps one state
// for the life of its node and offers no way to renew it. The build needs three things of its host: copying
// within its memory, growing that memory, and reporting a failed assertion.

/** RNNoise works on frames of 10 ms at 48 kHz. */
export const FRAME = 480;
/** It reads and writes samples on the 16-bit scale. */
const SCALE = 32767;

interface Exports {
  memory: WebAssembly.Memory;
  __wasm_call_ctors(): void;
  emscripten_stack_init(): void;
  malloc(bytes: number): number;
  free(pointer: number): void;
  rnnoise_get_frame_size(): number;
  rnnoise_create(model: number): number;
  rnnoise_destroy(state: number): void;
  rnnoise_process_frame(state: number, out: number, input: number): number;
}

const WASM_PAGE = 65536;

export class Rnnoise {
  private readonly input: number;
  private readonly output: number;
  private heap: ArrayBuffer | null = null;
  private inputView = new Float32Array(0);
  private outputView = new Float32Array(0);

  private constructor(private readonly wasm: Exports) {
    const size = wasm.rnnoise_get_frame_size();
    if (size !== FRAME) throw new Error(`RNNoise com quadros de ${size} amostras, esperado ${FRAME}`);
    this.input = wasm.malloc(FRAME * 4);
    this.output = wasm.malloc(FRAME * 4);
    if (!this.input || !this.output) throw new Error("RNNoise sem memória para o quadro");
  }

  static async load(binary: ArrayBuffer): Promise<Rnnoise> {
    let memory: WebAssembly.Memory | null = null;
    const bytes = () => new Uint8Array((memory as WebAssembly.Memory).buffer);
    const env = {
      emscripten_memcpy_big: (dest: number, src: number, count: number) => {
        bytes().copyWithin(dest, src, src + count);
      },
      emscripten_resize_heap: (wanted: number) => {
        const mem = memory as WebAssembly.Memory;
        const pages = Math.ceil((wanted - mem.buffer.byteLength) / WASM_PAGE);
        try {
          mem.grow(pages);
          return 1;
        } catch {
          return 0;
        }
      },
      __assert_fail: () => {
        throw new Error("RNNoise falhou numa verificação interna");
      },
    };
    const { instance } = await WebAssembly.instantiate(binary, { env });
    const wasm = instance.exports as unknown as Exports;
    memory = wasm.memory;
    wasm.emscripten_stack_init();
    wasm.__wasm_call_ctors();
    return new Rnnoise(wasm);
  }

  /** A new denoise state with the built-in model; nothing it has heard before. */
  createState(): number {
    const state = this.wasm.rnnoise_create(0);
    if (!state) throw new Error("RNNoise sem memória para o estado");
    return state;
  }

  destroyState(state: number): void {
    this.wasm.rnnoise_destroy(state);
  }

  /** Denoises one frame of FRAME samples (−1 to 1) in place. */
  processFrame(state: number, frame: Float32Array): void {
    this.refreshViews();
    for (let i = 0; i < FRAME; i++) this.inputView[i] = (frame[i] ?? 0) * SCALE;
    this.wasm.rnnoise_process_frame(state, this.output, this.input);
    this.refreshViews();
    for (let i = 0; i < FRAME; i++) frame[i] = (this.outputView[i] ?? 0) / SCALE;
  }

  // The frame buffers' views are made again only when the memory has grown (its buffer is then replaced),
  // so the audio thread allocates nothing per frame.
  private refreshViews(): void {
    const buffer = this.wasm.memory.buffer;
    if (buffer === this.heap) return;
    this.heap = buffer;
    this.inputView = new Float32Array(buffer, this.input, FRAME);
    this.outputView = new Float32Array(buffer, this.output, FRAME);
  }
}
