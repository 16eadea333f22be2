// A stand-in for the media-room SDK at its boundary, for tests: the SDK's event names, argument order and
// call shapes, with nothing behind them. Events are emitted by the test in the order the SDK sends them.
import type { SdkLocalParticipant, SdkParticipant, SdkPublication, SdkRoom, SdkTrack, TrackSource } from "./sdk";

export class FakeTrack implements SdkTrack {
  stopped = false;
  mediaStreamTrack: MediaStreamTrack;
  constructor(
    public kind: string,
    public label = kind,
  ) {
    this.mediaStreamTrack = { kind, label, stop: () => (this.stopped = true) } as unknown as MediaStreamTrack;
  }
  stop(): void {
    this.stopped = true;
  }
}

export class FakePublication implements SdkPublication {
  subscribed: boolean | null = null;
  quality: number | null = null;
  muteCalls: string[] = [];
  constructor(
    public trackSid: string,
    public kind: string,
    public source: TrackSource,
    public isMuted = false,
    public track?: SdkTrack,
  ) {}
  setSubscribed(subscribed: boolean): void {
    this.subscribed = subscribed;
  }
  setVideoQuality(quality: number): void {
    this.quality = quality;
  }
  mute(): Promise<void> {
    this.muteCalls.push("mute");
    return Promise.resolve();
  }
  unmute(): Promise<void> {
    this.muteCalls.push("unmute");
    return Promise.resolve();
  }
}

export function participant(identity: string, name?: string, pubs: SdkPublication[] = []): SdkParticipant {
  const p: SdkParticipant = { identity, trackPublications: new Map(pubs.map((pub) => [pub.trackSid, pub])) };
  if (name !== undefined) p.name = name;
  return p;
}

export class FakeRoom implements SdkRoom {
  remoteParticipants = new Map<string, SdkParticipant>();
  handlers = new Map<string, ((...args: unknown[]) => void)[]>();
  connected: { url: string; token: string; options: { autoSubscribe: boolean } } | null = null;
  disconnected = false;
  /** The `stopTracks` of the last disconnect (the SDK's default is true). */
  stoppedTracks: boolean | null = null;
  /** A connection that fails, as a server that does not answer. */
  failConnect = false;
  published: { track: MediaStreamTrack; options: Record<string, unknown> }[] = [];
  data: { text: string; options: unknown }[] = [];
  connectGate: Promise<void> = Promise.resolve();
  localParticipant: SdkLocalParticipant;

  constructor() {
    const room = this;
    this.localParticipant = {
      identity: "me",
      trackPublications: new Map(),
      async publishTrack(track, options) {
        room.published.push({ track, options });
        const t = new FakeTrack(track.kind);
        t.mediaStreamTrack = track;
        return new FakePublication(`L${room.published.length}`, track.kind, options.source as TrackSource, false, t);
      },
      async unpublishTrack() {},
      async publishData(data, options) {
        room.data.push({ text: new TextDecoder().decode(data), options });
      },
    };
  }

  on(event: string, listener: (...args: never[]) => void): this {
    const list = this.handlers.get(event) ?? [];
    list.push(listener as (...args: unknown[]) => void);
    this.handlers.set(event, list);
    return this;
  }

  emit(event: string, ...args: unknown[]): void {
    for (const handler of this.handlers.get(event) ?? []) handler(...args);
  }

  async connect(url: string, token: string, options: { autoSubscribe: boolean }): Promise<void> {
    await this.connectGate;
    if (this.failConnect) throw new Error("could not establish signal connection");
    this.connected = { url, token, options };
  }

  async disconnect(stopTracks = true): Promise<void> {
    this.disconnected = true;
    this.stoppedTracks = stopTracks;
  }
}
