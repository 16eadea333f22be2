// The media room's stand-in for the page, served in place of the build's media-room module (the adapter
// around the SDK): no media server runs here. It keeps the SDK's event names, argument order and call shapes,
// and emits events in the order the SDK does. The scenario drives it through window.__mvMediaRoom.
class Emitter {
  constructor() {
    this.handlers = new Map();
  }
  on(event, listener) {
    const list = this.handlers.get(event) ?? [];
    list.push(listener);
    this.handlers.set(event, list);
    return this;
  }
  emit(event, ...args) {
    for (const handler of this.handlers.get(event) ?? []) handler(...args);
  }
}

class LocalPublication {
  constructor(room, track, options) {
    this.trackSid = `TR_L${room.published.length}`;
    this.kind = track.kind;
    this.source = options.source ?? "unknown";
    this.isMuted = false;
    this.track = { kind: track.kind, mediaStreamTrack: track, stop: () => track.stop() };
  }
  async mute() {
    this.isMuted = true;
  }
  async unmute() {
    this.isMuted = false;
  }
}

class StandInRoom extends Emitter {
  constructor(options) {
    super();
    this.options = options;
    this.remoteParticipants = new Map();
    this.published = [];
    this.unpublished = [];
    this.data = [];
    this.connected = null;
    this.disconnected = false;
    const room = this;
    this.localParticipant = {
      identity: "",
      trackPublications: new Map(),
      async publishTrack(track, publishOptions) {
        const pub = new LocalPublication(room, track, publishOptions);
        room.published.push({ pub, options: publishOptions });
        return pub;
      },
      async unpublishTrack(track, stopOnUnpublish) {
        const media = track.mediaStreamTrack ?? track;
        room.unpublished.push(media.kind);
        if (stopOnUnpublish) media.stop();
      },
      async publishData(data, options) {
        room.data.push({ text: new TextDecoder().decode(data), options });
      },
    };
  }

  async connect(url, token, options) {
    this.emit("connectionStateChanged", "connecting");
    await new Promise((resolve) => setTimeout(resolve, 20));
    this.connected = { url, token, options };
    this.emit("connectionStateChanged", "connected");
    this.emit("connected");
  }

  async disconnect(stopTracks) {
    if (this.disconnected) return;
    this.disconnected = true;
    if (stopTracks) for (const { pub } of this.published) pub.track.mediaStreamTrack.stop();
    this.emit("connectionStateChanged", "disconnected");
    this.emit("disconnected", 1);
  }

  /** What the scenario reads back: the publications' kinds and options, and the state of the room. */
  report() {
    return {
      options: this.options,
      connected: this.connected,
      disconnected: this.disconnected,
      published: this.published.map(({ pub, options }) => ({
        kind: pub.kind,
        label: pub.track.mediaStreamTrack.label,
        options,
        muted: pub.isMuted,
        live: pub.track.mediaStreamTrack.readyState === "live",
      })),
      unpublished: this.unpublished,
    };
  }
}

export const createLiveKitRoom = () => {
  const room = new StandInRoom({ adaptiveStream: false, dynacast: true, disconnectOnPageLeave: true });
  window.__mvMediaRooms = [...(window.__mvMediaRooms ?? []), room];
  window.__mvMediaRoom = room;
  return room;
};
