// Names the URL of the microphone's RNNoise worklet, built as a module of its own and loaded with the noise
// suppression only.
import url from "./rnnoiseWorklet?worker&url";

export default url;
