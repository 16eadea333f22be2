// One sample of a video track's statistics from a WebRTC report, and the stage's statistics line built from it.

export interface VideoStats {
  limitedBy: string | null;
  dropped: number;
  rttMs: number | null;
  transport: "udp" | "tcp" | "relay" | null;
  width: number;
  height: number;
  fps: number;
  kbps: number;
  codec: string;
  implementation: string;
  hardware: boolean | null;
  bufferMs: number | null;
}

export interface RateSample {
  bytes: number;
  at: number;
}

type Entry = Record<string, unknown>;
const num = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);
const HARDWARE = /mediafoundation|d3d|nvenc|qsv|amf|hardware|externalencoder|externaldecoder/i;

/** A report as the browser gives it: entries by id, each with its `type`. */
export interface StatsReportLike {
  forEach(callback: (value: unknown) => void): void;
  get(id: string): unknown;
}

export function readVideoStats(
  report: StatsReportLike,
  direction: "outbound-rtp" | "inbound-rtp",
  previous: RateSample | null,
  store: (sample: RateSample) => void,
  now: () => number = Date.now,
): VideoStats | null {
  let rtp: Entry | null = null;
  const pairs: Entry[] = [];
  report.forEach((value) => {
    const e = value as Entry;
    if (e.type === direction && e.kind === "video") {
      if (!rtp || (num(e.frameWidth) ?? 0) > (num(rtp.frameWidth) ?? 0)) rtp = e;
    } else if (e.type === "candidate-pair" && e.state === "succeeded" && (e.nominated === true || e.selected === true)) {
      pairs.push(e);
    }
  });
  if (!rtp) return null;
  const entry: Entry = rtp;
  const outbound = direction === "outbound-rtp";
  const bytes = num(outbound ? entry.bytesSent : entry.bytesReceived) ?? 0;
  const at = num(entry.timestamp) ?? now();
  // Counts that went back belong to another stream (the member started sharing again, a new receiver): that
  // previous sample says nothing about this one's rate.
  const kbps = previous && previous.at < at && bytes >= previous.bytes ? Math.round(((bytes - previous.bytes) * 8) / (at - previous.at)) : 0;
  store({ bytes, at });

  const codecEntry = typeof entry.codecId === "string" ? (report.get(entry.codecId) as Entry | undefined) : undefined;
  const mime = typeof codecEntry?.mimeType === "string" ? codecEntry.mimeType : "";
  const codec = mime ? mime.replace(/^video\//i, "").toUpperCase() : "—";
  const implementation = String((outbound ? entry.encoderImplementation : entry.decoderImplementation) ?? "");
  const efficient = outbound ? entry.powerEfficientEncoder : entry.powerEfficientDecoder;
  const hardware = typeof efficient === "boolean" ? efficient : implementation ? HARDWARE.test(implementation) : null;

  let rttMs: number | null = null;
  let transport: VideoStats["transport"] = null;
  const pair = pairs.at(-1);
  if (pair) {
    const rtt = num(pair.currentRoundTripTime);
    if (rtt !== undefined) rttMs = Math.round(rtt * 1000);
    const local = typeof pair.localCandidateId === "string" ? (report.get(pair.localCandidateId) as Entry | undefined) : undefined;
    if (local) transport = local.candidateType === "relay" ? "relay" : local.protocol === "tcp" ? "tcp" : local.protocol === "udp" ? "udp" : null;
  }

  let dropped = 0;
  if (outbound) {
    const encoded = num(entry.framesEncoded) ?? 0;
    const sent = num(entry.framesSent) ?? 0;
    if (encoded && sent) dropped = Math.max(0, encoded - sent);
  } else {
    dropped = num(entry.framesDropped) ?? 0;
  }
  const delay = num(entry.jitterBufferDelay) ?? 0;
  const emitted = num(entry.jitterBufferEmittedCount) ?? 0;
  return {
    limitedBy: outbound ? String(entry.qualityLimitationReason ?? "none") : null,
    dropped,
    rttMs,
    transport,
    width: num(entry.frameWidth) ?? 0,
    height: num(entry.frameHeight) ?? 0,
    fps: Math.round(num(entry.framesPerSecond) ?? 0),
    kbps,
    codec,
    implementation,
    hardware,
    bufferMs: !outbound && delay && emitted ? Math.round((delay / emitted) * 1000) : null,
  };
}

const LIMITS: Record<string, string> = { cpu: "limitado pela CPU", bandwidth: "limitado pela internet" };

export function limitationLabel(reason: string): string {
  return LIMITS[reason] ?? "limitado";
}

export function statsLineText(s: VideoStats, gpu: string): string {
  let text = `${s.height}p · ${s.fps} fps · ${(s.kbps / 1000).toFixed(1)} Mbps · ${s.codec}`;
  if (s.hardware === true) text += ` · ${s.bufferMs === null ? gpu : "decodificação na GPU"}`;
  else if (s.hardware === false) text += " · CPU (sem aceleração)";
  if (s.transport) {
    text += ` · ${s.transport === "udp" ? "UDP" : s.transport === "relay" ? "relay (lento)" : "TCP (lento)"}`;
    if (s.rttMs !== null) text += ` ${s.rttMs} ms`;
  }
  if (s.bufferMs !== null) text += ` · buffer ${s.bufferMs} ms`;
  if (s.dropped > 0) text += ` · ${s.dropped} quadros perdidos`;
  if (s.limitedBy !== null && s.limitedBy !== "none") text += ` · ${limitationLabel(s.limitedBy)}`;
  return text;
}

/** "warn" when something holds the video back, "gpu" when the graphics card does the work. */
export function statsLineTone(s: VideoStats): "warn" | "gpu" | null {
  if ((s.limitedBy !== null && s.limitedBy !== "none") || (s.transport !== null && s.transport !== "udp")) return "warn";
  return s.hardware === true ? "gpu" : null;
}

export function gpuLabelOf(renderer: string): string {
  if (/nvidia|geforce|rtx|gtx|quadro/i.test(renderer)) return "NVENC (NVIDIA)";
  if (/amd|radeon/i.test(renderer)) return "AMF (AMD)";
  if (/intel/i.test(renderer)) return "Quick Sync (Intel)";
  return "GPU";
}

let gpu: string | null = null;

/** The graphics card's label, from the WebGL renderer's name; read once. */
export function gpuLabel(): string {
  if (gpu !== null) return gpu;
  gpu = "GPU";
  try {
    const gl = document.createElement("canvas").getContext("webgl");
    if (gl) {
      const info = gl.getExtension("WEBGL_debug_renderer_info");
      const name = gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER);
      gpu = gpuLabelOf(String(name ?? ""));
      gl.getExtension("WEBGL_lose_context")?.loseContext();
    }
  } catch {
    // no WebGL here: the plain label
  }
  return gpu;
}
