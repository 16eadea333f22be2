// Names the URL of the RNNoise audio worklet; a module of its own, loaded with the noise suppression only.
import url from "@sapphi-red/web-noise-suppressor/rnnoiseWorklet.js?url";

export default url;
