// The part of the media-room SDK the voice room uses, by the SDK's own event names and call shapes. The
// real room (livekit.ts) is this; tests drive a fake of the same shape.
export const RoomEvents = {
  ParticipantConnected: "participantConnected",
  ParticipantDisconnected: "participantDisconnected",
  TrackPublished: "trackPublished",
  TrackUnpublished: "trackUnpublished",
  TrackSubscribed: "trackSubscribed",
  TrackUnsubscribed: "trackUnsubscribed",
  TrackMuted: "trackMuted",
  TrackUnmuted: "trackUnmuted",
  ActiveSpeakersChanged: "activeSpeakersChanged",
  DataReceived: "dataReceived",
  ConnectionStateChanged: "connectionStateChanged",
  Disconnected: "disconnected",
} as const;

export type TrackSource = "microphone" | "camera" | "screen_share" | "screen_share_audio" | "unknown";

/** The SDK's video quality levels (low, medium, high). */
export const VideoQuality = { LOW: 0, MEDIUM: 1, HIGH: 2 } as const;

export interface SdkTrack {
  kind: string;
  mediaStreamTrack: MediaStreamTrack;
  receiver?: RTCRtpReceiver;
  sender?: RTCRtpSender;
  stop(): void;
  /** Puts another track in this one's place on its sender (the SDK's own replace; the track is the caller's). */
  replaceTrack?(track: MediaStreamTrack, userProvidedTrack?: boolean): Promise<unknown>;
  /** The SDK's own reads of the track's statistics every two seconds, for a bitrate the client shows nowhere. */
  startMonitor?(): void;
  stopMonitor?(): void;
}

export interface SdkPublication {
  trackSid: string;
  kind: string;
  source: TrackSource;
  isMuted: boolean;
  track?: SdkTrack;
  setSubscribed?(subscribed: boolean): void;
  setVideoQuality?(quality: number): void;
  mute?(): Promise<unknown>;
  unmute?(): Promise<unknown>;
}

export interface SdkParticipant {
  identity: string;
  name?: string;
  trackPublications: Map<string, SdkPublication>;
}

export interface SdkLocalParticipant extends SdkParticipant {
  publishTrack(track: MediaStreamTrack, options: Record<string, unknown>): Promise<SdkPublication>;
  unpublishTrack(track: SdkTrack | MediaStreamTrack, stopOnUnpublish?: boolean): Promise<unknown>;
  publishData(data: Uint8Array, options: { reliable: boolean; topic: string }): Promise<void>;
}

export interface SdkRoom {
  remoteParticipants: Map<string, SdkParticipant>;
  localParticipant: SdkLocalParticipant;
  on(event: string, listener: (...args: never[]) => void): unknown;
  connect(url: string, token: string, options: { autoSubscribe: boolean }): Promise<void>;
  disconnect(stopTracks?: boolean): Promise<void>;
}

export type RoomFactory = () => SdkRoom | Promise<SdkRoom>;
