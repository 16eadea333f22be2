// Names the URL of the SIMD RNNoise WebAssembly build; loaded with the noise suppression only.
import url from "@sapphi-red/web-noise-suppressor/rnnoise_simd.wasm?url";

export default url;
