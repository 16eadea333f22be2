// Names the URL of the plain RNNoise WebAssembly build; loaded with the noise suppression only.
import url from "@sapphi-red/web-noise-suppressor/rnnoise.wasm?url";

export default url;
