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

// Other members' media: a moving picture from a canvas and a tone, real tracks the page can play.
function remoteTrack(kind) {
  if (kind === "video") {
    const canvas = document.createElement("canvas");
    canvas.width = 320;
    canvas.height = 180;
    const g = canvas.getContext("2d");
    let frame = 0;
    const timer = setInterval(() => {
      g.fillStyle = `hsl(${(frame += 7) % 360} 70% 45%)`;
      g.fillRect(0, 0, canvas.width, canvas.height);
    }, 50);
    const track = canvas.captureStream(20).getVideoTracks()[0];
    track.addEventListener("ended", () => clearInterval(timer));
    return { track, stop: () => (clearInterval(timer), track.stop()) };
  }
  const context = new AudioContext();
  const tone = context.createOscillator();
  const out = context.createMediaStreamDestination();
  tone.connect(out);
  tone.start();
  const track = out.stream.getAudioTracks()[0];
  return { track, stop: () => (track.stop(), void context.close()) };
}

// A remote publication as the SDK's: subscribing makes the track arrive a moment later, with its event.
class RemotePublication {
  constructor(room, participant, kind, source) {
    this.room = room;
    this.participant = participant;
    this.trackSid = `TR_R${room.remoteCount++}`;
    this.kind = kind;
    this.source = source;
    this.isMuted = false;
    this.track = undefined;
    this.subscribed = false;
    this.quality = null;
  }
  setSubscribed(subscribed) {
    if (subscribed === this.subscribed) return;
    this.subscribed = subscribed;
    if (subscribed) {
      setTimeout(() => {
        if (!this.subscribed || this.track) return;
        const media = remoteTrack(this.kind);
        this.track = { kind: this.kind, mediaStreamTrack: media.track, stop: media.stop };
        this.room.emit("trackSubscribed", this.track, this, this.participant);
      }, 30);
    } else if (this.track) {
      const track = this.track;
      this.track = undefined;
      track.stop();
      this.room.emit("trackUnsubscribed", track, this, this.participant);
    }
  }
  setVideoQuality(quality) {
    this.quality = quality;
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
    this.remoteCount = 0;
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

  /** Another member (or a Divod stream's participant) enters the room, without tracks yet. */
  addParticipant(identity, name) {
    const participant = { identity, name, trackPublications: new Map() };
    this.remoteParticipants.set(identity, participant);
    this.emit("participantConnected", participant);
    return participant;
  }

  /** A member publishes a track: the SDK announces it, and the page decides whether to subscribe. */
  publishRemote(identity, kind, source) {
    const participant = this.remoteParticipants.get(identity);
    const pub = new RemotePublication(this, participant, kind, source);
    participant.trackPublications.set(pub.trackSid, pub);
    this.emit("trackPublished", pub, participant);
    return pub.trackSid;
  }

  removeParticipant(identity) {
    const participant = this.remoteParticipants.get(identity);
    if (!participant) return;
    for (const pub of participant.trackPublications.values()) {
      if (pub.track) pub.setSubscribed(false);
      this.emit("trackUnpublished", pub, participant);
    }
    this.remoteParticipants.delete(identity);
    this.emit("participantDisconnected", participant);
  }

  setSpeakers(identities) {
    const all = [...this.remoteParticipants.values()];
    this.emit("activeSpeakersChanged", identities.map((id) => all.find((p) => p.identity === id) ?? { identity: id }));
  }

  /** Where each remote publication stands: subscribed or not, and the video layer asked for. */
  remoteReport() {
    const out = {};
    for (const p of this.remoteParticipants.values()) {
      for (const pub of p.trackPublications.values()) {
        out[`${p.identity}/${pub.kind}`] = { subscribed: pub.subscribed, quality: pub.quality, arrived: Boolean(pub.track) };
      }
    }
    return out;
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
