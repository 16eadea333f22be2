// Opens the microphone through the chain the user's noise mode asks for: the raw capture, the browser's
// suppression, RNNoise in an audio worklet, or the voice gate worklet. The chains run in the voice room's
// shared context, leased on the output the room plays to so that the playback joining it moves nothing.
import { type AudioPrefs, readAudioPrefs } from "../prefs/audioPrefs";
import { liveGateNodes, micConstraints } from "./audioPrefs";
import { RNNOISE_PROCESSOR } from "./noise/processorName";
import { roomAudio } from "./roomAudioContext";

export type LevelListener = (db: number, open: boolean) => void;

export interface Microphone {
  stream: MediaStream;
  onLevel: (listener: LevelListener) => () => void;
  /**
   * The RMS level (0 to 1) of the capture ahead of the RNNoise chain. The voice gate silences sound below its
   * threshold by design, so it tells none.
   */
  inputLevel?: () => number;
}

export const VOICE_GATE_MODULE = "/voice-gate-worklet.js";

function noLevels(): () => void {
  return () => {};
}

async function capture(prefs: AudioPrefs): Promise<MediaStream> {
  try {
    return await navigator.mediaDevices.getUserMedia({ audio: micConstraints(prefs) });
  } catch (error) {
    if (!prefs.inputDeviceId) throw error;
    // A chosen device that is gone falls back to the system's default.
    return navigator.mediaDevices.getUserMedia({ audio: micConstraints({ ...prefs, inputDeviceId: "" }) });
  }
}

function stopAll(stream: MediaStream): void {
  for (const track of stream.getTracks()) track.stop();
}

// The processed track's stop releases the whole chain behind it.
function onStop(track: MediaStreamTrack, release: () => void): void {
  const stop = track.stop.bind(track);
  track.stop = () => {
    stop();
    release();
  };
}

function compressor(ctx: AudioContext, threshold: number, knee: number, ratio: number, attack: number, release: number) {
  const node = ctx.createDynamicsCompressor();
  node.threshold.value = threshold;
  node.knee.value = knee;
  node.ratio.value = ratio;
  node.attack.value = attack;
  node.release.value = release;
  return node;
}

// Reads the capture as it enters the chain, beside it: the voice room compares it with what it sends.
function inputMeter(ctx: AudioContext, source: AudioNode): () => number {
  const analyser = ctx.createAnalyser();
  analyser.fftSize = 2048;
  source.connect(analyser);
  const samples = new Float32Array(analyser.fftSize);
  return () => {
    analyser.getFloatTimeDomainData(samples);
    let sum = 0;
    for (const v of samples) sum += v * v;
    return Math.sqrt(sum / samples.length);
  };
}

function highPass(ctx: AudioContext): BiquadFilterNode {
  const filter = ctx.createBiquadFilter();
  filter.type = "highpass";
  filter.frequency.value = 85;
  filter.Q.value = 0.7;
  return filter;
}

// The noise suppression library loads on first use (its loader picks the WebAssembly build), and so do the
// three small modules that name the RNNoise worklet's and the library's WebAssembly builds' URLs.
const suppressor = () => import("@sapphi-red/web-noise-suppressor");
const workletUrl = () => import("./noise/workletProcessor").then((m) => m.default);
const wasmUrls = () =>
  Promise.all([import("./noise/rnnoise"), import("./noise/rnnoise_simd")]).then(([plain, simd]) => ({ url: plain.default, simdUrl: simd.default }));

let rnnoiseBinary: Promise<ArrayBuffer> | null = null;

function rnnoiseWasm(): Promise<ArrayBuffer> {
  // The library picks the SIMD build when the browser validates WebAssembly SIMD. Fetched once per page.
  rnnoiseBinary ??= Promise.all([suppressor(), wasmUrls()]).then(([{ loadRnnoise }, urls]) => loadRnnoise(urls)).catch((error: unknown) => {
    rnnoiseBinary = null;
    throw error;
  });
  return rnnoiseBinary;
}

async function rnnoiseChain(input: MediaStream, prefs: AudioPrefs): Promise<Microphone> {
  const wasmBinary = await rnnoiseWasm();
  const lease = roomAudio.acquire(prefs.outputDeviceId);
  const ctx = lease.context;
  try {
    if (ctx.state === "suspended") await ctx.resume();
    await ctx.audioWorklet.addModule(await workletUrl());
    const source = ctx.createMediaStreamSource(input);
    // Input 0 is what RNNoise denoises; input 1 the capture as it arrives, where the worklet looks for the
    // holes the echo canceller leaves (the high-pass filter would smear them into a fading tail).
    const rnnoise = new AudioWorkletNode(ctx, RNNOISE_PROCESSOR, {
      numberOfInputs: 2,
      numberOfOutputs: 1,
      channelCount: 1,
      channelCountMode: "explicit",
      outputChannelCount: [1],
      processorOptions: { wasmBinary },
    });
    const out = ctx.createMediaStreamDestination();
    source.connect(highPass(ctx)).connect(rnnoise, 0, 0).connect(compressor(ctx, -24, 12, 3, 0.005, 0.15)).connect(out);
    source.connect(rnnoise, 0, 1);
    const track = out.stream.getAudioTracks()[0];
    if (!track) throw new Error("sem trilha processada");
    onStop(track, () => {
      stopAll(input);
      source.disconnect();
      rnnoise.disconnect();
      rnnoise.port.postMessage("destroy");
      lease.release();
    });
    return { stream: new MediaStream([track]), onLevel: noLevels, inputLevel: inputMeter(ctx, source) };
  } catch (error) {
    lease.release();
    throw error;
  }
}

async function gateChain(input: MediaStream, prefs: AudioPrefs): Promise<Microphone> {
  const lease = roomAudio.acquire(prefs.outputDeviceId);
  const ctx = lease.context;
  try {
    if (ctx.state === "suspended") await ctx.resume();
    await ctx.audioWorklet.addModule(VOICE_GATE_MODULE);
    const gate = new AudioWorkletNode(ctx, "voice-gate", { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1] });
    gate.port.postMessage({ type: "threshold", value: prefs.gateThresholdDb });
    const listeners = new Set<LevelListener>();
    gate.port.onmessage = (event: MessageEvent) => {
      const data = event.data as { type?: unknown; db?: unknown; open?: unknown };
      if (data?.type !== "level" || typeof data.db !== "number") return;
      for (const listener of [...listeners]) listener(data.db, data.open === true);
    };
    const source = ctx.createMediaStreamSource(input);
    const out = ctx.createMediaStreamDestination();
    source.connect(highPass(ctx)).connect(gate).connect(compressor(ctx, -24, 12, 3, 0.005, 0.15)).connect(out);
    const track = out.stream.getAudioTracks()[0];
    if (!track) throw new Error("sem trilha processada");
    liveGateNodes.add(gate);
    onStop(track, () => {
      stopAll(input);
      liveGateNodes.delete(gate);
      source.disconnect();
      gate.disconnect();
      gate.port.postMessage({ type: "stop" });
      lease.release();
    });
    return {
      stream: new MediaStream([track]),
      onLevel: (listener) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
    };
  } catch (error) {
    lease.release();
    throw error;
  }
}

export async function openMicrophone(prefs: AudioPrefs = readAudioPrefs()): Promise<Microphone> {
  const input = await capture(prefs);
  if (prefs.noiseMode === "ai") {
    try {
      return await rnnoiseChain(input, prefs);
    } catch {
      stopAll(input);
      return openMicrophone({ ...prefs, noiseMode: "standard" });
    }
  }
  if (prefs.noiseMode === "isolation") {
    try {
      return await gateChain(input, prefs);
    } catch {
      // The capture already has the browser's suppression and voice isolation.
      return { stream: input, onLevel: noLevels };
    }
  }
  return { stream: input, onLevel: noLevels };
}

export interface AudioDevices {
  inputs: MediaDeviceInfo[];
  outputs: MediaDeviceInfo[];
}

export async function listAudioDevices(): Promise<AudioDevices> {
  let devices: MediaDeviceInfo[] = [];
  try {
    devices = await navigator.mediaDevices.enumerateDevices();
  } catch {
    devices = [];
  }
  return {
    inputs: devices.filter((d) => d.kind === "audioinput"),
    outputs: devices.filter((d) => d.kind === "audiooutput"),
  };
}
