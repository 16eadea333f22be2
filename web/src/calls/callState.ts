// The one-to-one call's state, its constants and words, and the reading of what the other side sends.
import { CALL_START_FAILED } from "../chat/callLink";
import type { ProfileName } from "../sharing/profiles";

export type CallPhase = "idle" | "outgoing" | "incoming" | "connecting" | "active" | "ended";
export type CallMode = "voice" | "video" | "screen";

export interface CallState {
  phase: CallPhase;
  callId: string | null;
  roomId: string | null;
  peerMxid: string | null;
  peerName: string | null;
  mode: CallMode;
  hasVideo: boolean;
  micOn: boolean;
  sharing: boolean;
  connectedAt: number | null;
  endReason: string | null;
  local: MediaStream | null;
  remote: MediaStream | null;
}

export interface CallSignalIn {
  type: string;
  roomId: string;
  sender: string;
  content: Record<string, unknown>;
  ts: number;
}

export interface Mixer {
  track: MediaStreamTrack;
  stop(): void;
}

export interface CallDeps {
  send(roomId: string, type: string, content: Record<string, unknown>): Promise<unknown>;
  ownUserId(): string | null;
  ownDeviceId(): string;
  memberName(roomId: string, userId: string): string;
  iceServers(): Promise<RTCIceServer[]>;
  openMicrophone(): Promise<MediaStream>;
  openCamera(): Promise<MediaStream>;
  captureScreen(profile: ProfileName): Promise<MediaStream>;
  mix(mic: MediaStreamTrack | null, screen: MediaStreamTrack): Mixer;
  newStream(tracks: MediaStreamTrack[]): MediaStream;
  createPeer(config: RTCConfiguration): RTCPeerConnection;
  notify(title: string, body: string): void;
  power(keepAwake: boolean, boost: 0 | 1 | 2): void;
  micBitrate(): number;
}

export const VERSION = "1";
export const INVITE_LIFETIME_MS = 45000;
export const ENDED_LINGER_MS = 2500;
/** How long a call may stay "connecting": a peer the connection cannot reach ends the call with a reason. */
export const CONNECT_LIMIT_MS = 30000;
export const CAMERA_KBPS = 3000;
export const SCREEN_AUDIO_GAIN = 0.8;

export const TEXTS = {
  noAnswer: "Sem resposta.",
  declined: "Chamada recusada.",
  missed: "Chamada perdida.",
  ended: "Chamada encerrada.",
  busyOrDeclined: "Ocupado ou recusada.",
  connectionFailed: "Falha na conexão.",
  startFailed: CALL_START_FAILED,
  answerFailed: "Falha ao atender.",
  connectFailed: "Falha ao conectar.",
} as const;

export function initialCallState(): CallState {
  return {
    phase: "idle",
    callId: null,
    roomId: null,
    peerMxid: null,
    peerName: null,
    mode: "voice",
    hasVideo: false,
    micOn: true,
    sharing: false,
    connectedAt: null,
    endReason: null,
    local: null,
    remote: null,
  };
}

export function newCallId(now = Date.now()): string {
  let tail = "";
  for (let i = 0; i < 6; i++) tail += Math.floor(Math.random() * 36).toString(36);
  return `c${now.toString(36)}${tail}`;
}

export const hasVideoLine = (sdp: string) => /^m=video /m.test(sdp);

export interface QueuedCandidate {
  candidate: string;
  sdpMid: string | null;
  sdpMLineIndex: number | null;
}

/** A remote candidate as queued, or null when it carries no text or no media line. */
export function queuedCandidate(item: unknown): QueuedCandidate | null {
  if (typeof item !== "object" || item === null) return null;
  const v = item as Record<string, unknown>;
  if (typeof v.candidate !== "string") return null;
  const sdpMid = typeof v.sdpMid === "string" ? v.sdpMid : null;
  const sdpMLineIndex = typeof v.sdpMLineIndex === "number" ? v.sdpMLineIndex : null;
  if (sdpMid === null && sdpMLineIndex === null) return null;
  return { candidate: v.candidate, sdpMid, sdpMLineIndex };
}
