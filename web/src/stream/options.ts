// What a Divod stream is started with, built from the chosen monitor or window, the profile and the
// desktop preferences; and the texts about it.
import type { MonitorInfo, Region, StreamOptions, WindowInfo } from "../shell/commands";
import type { ScreenProfile } from "../sharing/profiles";
import type { DesktopPrefs } from "../prefs/desktopPrefs";
import type { VideoStats } from "../voice/videoStats";

export interface StreamGrant {
  url: string;
  streamKey: string;
}

export interface LocalSource {
  kind: "monitor" | "window" | "browser" | "unknown";
  label: string;
  width: number;
  height: number;
  fps: number;
}

const SIMULCAST_MIN_HEIGHT = 800;

export function buildStreamOptions(
  grant: StreamGrant,
  monitor: MonitorInfo,
  profile: ScreenProfile,
  prefs: DesktopPrefs,
  window: WindowInfo | null,
): StreamOptions {
  const light = profile.name === "light";
  const height = window ? window.height : monitor.height;
  const options: StreamOptions = {
    whipUrl: grant.url,
    streamKey: grant.streamKey,
    outputIndex: window ? window.monitorIndex : monitor.index,
    fps: profile.fps,
    kbps: profile.kbps,
    downscale: light,
    audio: prefs.shareAudio,
    cursor: !prefs.hideCursor,
    replay: prefs.replayBuffer,
    simulcast: prefs.turboLayers && !light && height > SIMULCAST_MIN_HEIGHT,
  };
  if (window) {
    const region: Region = { x: window.x, y: window.y, width: window.width, height: window.height };
    options.region = region;
  }
  return options;
}

export function divodLocalSource(monitor: MonitorInfo, profile: ScreenProfile, window: WindowInfo | null): LocalSource {
  if (window) return { kind: "window", label: window.title, width: window.width, height: window.height, fps: profile.fps };
  const light = profile.name === "light";
  return {
    kind: "monitor",
    label: monitor.name,
    width: light ? 1280 : monitor.width,
    height: light ? Math.round((1280 * monitor.height) / Math.max(1, monitor.width)) : monitor.height,
    fps: profile.fps,
  };
}

const ENCODER_LABELS: Record<string, string> = {
  h264_nvenc: "NVENC (NVIDIA)",
  h264_amf: "AMF (AMD)",
  h264_qsv: "Quick Sync (Intel)",
  h264_mf: "Media Foundation",
};

/** The encoders that run on the processor: Media Foundation's on Windows, libx264 where the engine has no other. */
const SOFTWARE_ENCODERS = new Set(["h264_mf", "libx264"]);

export function encoderLabel(encoder: string): string {
  return Object.hasOwn(ENCODER_LABELS, encoder) ? ENCODER_LABELS[encoder]! : encoder;
}

export function divodStartedText(encoder: string, fps: number, shareAudio: boolean): string {
  return `Transmissão Divod: ${encoderLabel(encoder)}, ${fps} fps${shareAudio ? ", com o som do PC (sem a voz da sala)" : ""}.`;
}

export function endedText(error: string | null): string {
  return error ? `A transmissão caiu: ${error}` : "A transmissão parou.";
}

/**
 * Whether the engine has measured its speed yet. It says "N/A" until it has written some output, and the
 * native side then carries 0 (its starting value): a figure of no speed at all, not one of a slow processor.
 */
function speedKnown(speed: number): boolean {
  return Number.isFinite(speed) && speed > 0;
}

/**
 * The Divod share's statistics, in the form of the browser's own video statistics, so both read alike on
 * the statistics line: the encoder's label is the tooltip, the line names the GPU or "CPU (sem aceleração)"
 * (for a software encoder) and shows nothing before a source with a size is known.
 */
export function divodVideoStats(
  stats: { fps: number; kbps: number; dropped: number; speed: number; encoder: string },
  source: LocalSource | null,
): VideoStats {
  return {
    width: source?.width ?? 0,
    height: source?.height ?? 0,
    fps: Math.round(stats.fps),
    kbps: Math.round(stats.kbps),
    codec: "H264",
    implementation: encoderLabel(stats.encoder),
    hardware: !SOFTWARE_ENCODERS.has(stats.encoder),
    bufferMs: null,
    limitedBy: speedKnown(stats.speed) && stats.speed < 0.95 ? "cpu" : "none",
    dropped: stats.dropped,
    rttMs: null,
    transport: "udp",
  };
}
