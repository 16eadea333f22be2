// The program's own commands that the client calls, with their argument and answer records. Each wrapper
// only names the command and its arguments; callers call them only inside the desktop shell and decide what a
// failure (a rejection with the command's error text) means for them.
import { type Channel, invoke, invokeRaw } from "./bridge";

export type LogLevel = "info" | "warn" | "error";

export interface MonitorInfo {
  index: number;
  name: string;
  width: number;
  height: number;
  primary: boolean;
}

export interface WindowInfo {
  title: string;
  exe: string | null;
  monitorIndex: number;
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface GameMonitor {
  index: number;
  game: string;
}

export interface EngineStatus {
  installed: boolean;
  version: string | null;
}

export interface Region {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface StreamOptions {
  whipUrl: string;
  streamKey: string;
  outputIndex: number;
  fps: number;
  kbps: number;
  downscale: boolean;
  audio: boolean;
  cursor: boolean;
  replay?: boolean;
  simulcast?: boolean;
  codec?: string;
  region?: Region;
}

export type StreamEvent =
  | { kind: "stats"; fps: number; kbps: number; dropped: number; duplicated: number; speed: number; encoder: string }
  | { kind: "ended"; error: string | null };

export interface LocalSettings {
  hardwareAcceleration: boolean;
}

export interface DeltaHeaders {
  "x-from-version": string;
  "x-version": string;
  "x-signature": string;
}

export const nativeCommands = {
  appLog: (level: LogLevel, source: string, text: string) => invoke<null>("app_log", { level, source, text }),
  readAppLog: (maxBytes?: number) =>
    invoke<string>("read_app_log", maxBytes === undefined ? {} : { maxBytes }),
  keepAwake: (on: boolean) => invoke<null>("keep_awake", { on }),
  mediaBoost: (level: 0 | 1 | 2) => invoke<number>("media_boost", { level }),
  systemIdleMs: () => invoke<number>("system_idle_ms"),
  runningGame: () => invoke<string | null>("running_game"),
  gameMonitor: () => invoke<GameMonitor | null>("game_monitor"),
  nativeMonitors: () => invoke<MonitorInfo[]>("native_monitors"),
  nativeWindows: () => invoke<WindowInfo[]>("native_windows"),
  engineStatus: () => invoke<EngineStatus>("engine_status"),
  engineInstall: (url: string, sha256: string, version: string) =>
    invoke<null>("engine_install", { url, sha256, version }),
  /** The channel receives `StreamEvent` values until one of kind "ended". */
  streamStart: (options: StreamOptions, onEvent: Channel) =>
    invoke<string>("native_stream_start", { options, onEvent }),
  streamStop: () => invoke<null>("native_stream_stop"),
  clipSave: (seconds: number, name: string) => invoke<string>("native_clip_save", { seconds, name }),
  clipReveal: (path: string) => invoke<null>("native_clip_reveal", { path }),
  clipRead: (path: string) => invoke<ArrayBuffer>("native_clip_read", { path }),
  /** The channel receives 3840-byte buffers: 10 ms of 48 kHz stereo float samples. */
  appAudioStart: (windowTitle: string | null, onData: Channel) =>
    invoke<"app" | "system">("app_audio_start", { windowTitle, onData }),
  appAudioStop: () => invoke<null>("app_audio_stop"),
  gpuScheduling: () => invoke<"on" | "off" | "default">("gpu_scheduling"),
  getLocalSettings: () => invoke<LocalSettings>("get_local_settings"),
  setHardwareAcceleration: (enabled: boolean) => invoke<null>("set_hardware_acceleration", { enabled }),
  markHealthy: () => invoke<null>("mark_healthy"),
  applyDeltaUpdate: (patch: ArrayBuffer | Uint8Array, headers: DeltaHeaders) =>
    invokeRaw<null>("apply_delta_update", patch, { ...headers }),
};
