// The name the microphone's RNNoise worklet registers its processor under, shared by the page and the worklet.
export const RNNOISE_PROCESSOR = "mirevalta-rnnoise";
