// The shared application's own sound as a live track, from the native capture's 10 ms chunks.
import { Channel } from "../shell/bridge";
import { nativeCommands } from "../shell/commands";

export interface AppAudioState {
  mode: "app" | "system" | null;
  error: string | null;
}

const state: AppAudioState = { mode: null, error: null };

export function appAudioState(): AppAudioState {
  return { ...state };
}

export function recordAppAudioError(error: string): void {
  state.error = error;
}

const RATE = 48000;

interface GeneratorTrack extends MediaStreamTrack {
  writable: WritableStream<AudioData>;
}

/** Turns one chunk into the AudioData of its frames; answers the next timestamp. Empty chunks give null. */
export function chunkToAudioData(bytes: ArrayBuffer, timestampUs: number): { data: AudioData; next: number } | null {
  const samples = new Float32Array(bytes);
  const frames = Math.floor(samples.length / 2);
  if (frames === 0) return null;
  const data = new AudioData({
    format: "f32",
    sampleRate: RATE,
    numberOfFrames: frames,
    numberOfChannels: 2,
    timestamp: timestampUs,
    data: samples,
  });
  return { data, next: timestampUs + (frames * 1_000_000) / RATE };
}

export async function startAppAudioTrack(target: string | null): Promise<{ track: MediaStreamTrack; mode: "app" | "system" }> {
  const Generator = (globalThis as { MediaStreamTrackGenerator?: new (init: { kind: string }) => GeneratorTrack })
    .MediaStreamTrackGenerator;
  if (!Generator) throw "áudio do app indisponível neste navegador";
  const track = new Generator({ kind: "audio" });
  const writer = track.writable.getWriter();
  let timestamp = 0;
  const channel = new Channel((message) => {
    if (track.readyState === "ended" || !(message instanceof ArrayBuffer)) return;
    const chunk = chunkToAudioData(message, timestamp);
    if (!chunk) return;
    timestamp = chunk.next;
    writer.write(chunk.data).catch(() => chunk.data.close());
  });
  let mode: "app" | "system";
  try {
    mode = await nativeCommands.appAudioStart(target, channel);
  } catch (error) {
    channel.close();
    track.stop();
    throw error;
  }
  state.mode = mode;
  state.error = null;
  const stop = track.stop.bind(track);
  track.stop = () => {
    channel.close();
    nativeCommands.appAudioStop().catch(() => {});
    writer.close().catch(() => {});
    stop();
  };
  return { track, mode };
}
