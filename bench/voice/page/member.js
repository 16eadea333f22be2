// Another member of the room, in a page of the bench's own browser: it talks (a synthesised voice played
// over and over, or a steady 440 Hz tone, published as its microphone) and, as a watcher, notes the first
// decoded frame of every video track it receives. Driven by the bench through `window.member`.
import { createLiveKitRoom } from "../../../web/src/voice/livekit";
import { notePeers } from "./joinClock.js";

notePeers();
// Inbound stream's statistics id → [Date.now() of its first decoded frame, key frames asked for by then,
// Date.now() of its first received packet]. And when each video track was subscribed, to tell the server's
// forwarding from the wait for a key frame.
const firstFrames = new Map();
const firstPackets = new Map();
const subscribedAt = [];

async function noteFrames() {
  for (const pc of window.__mvPeers) {
    if (pc.connectionState === "closed") continue;
    (await pc.getStats()).forEach((s) => {
      // By the statistics' own id (one per received stream): a stream started again can keep its track's id.
      if (s.type !== "inbound-rtp" || s.kind !== "video") return;
      if (s.packetsReceived > 0 && !firstPackets.has(s.id)) firstPackets.set(s.id, Date.now());
      if (s.framesDecoded > 0 && !firstFrames.has(s.id)) firstFrames.set(s.id, [Date.now(), s.pliCount ?? 0, firstPackets.get(s.id)]);
    });
  }
  setTimeout(noteFrames, 5);
}

window.member = {
  /** `talk`: false, true (the tone) or a WAV file's bytes in base64 (that voice, played over and over). */
  async join(url, token, { talk = true, watch = false } = {}) {
    const room = createLiveKitRoom();
    window.member.room = room;
    room.on("trackSubscribed", (track) => {
      if (track.kind === "video") subscribedAt.push(Date.now());
      const el = track.attach();
      el.muted = true;
      document.body.append(el);
    });
    await room.connect(url, token, { autoSubscribe: watch });
    if (talk) {
      const context = new AudioContext();
      await context.resume();
      const out = context.createMediaStreamDestination();
      let source;
      if (typeof talk === "string") {
        source = context.createBufferSource();
        source.buffer = await context.decodeAudioData(Uint8Array.from(atob(talk), (c) => c.charCodeAt(0)).buffer);
        source.loop = true;
      } else {
        source = context.createOscillator();
        source.frequency.value = 440;
      }
      source.connect(out);
      source.start();
      await room.localParticipant.publishTrack(out.stream.getAudioTracks()[0], { source: "microphone", name: "mic" });
    }
    if (watch) void noteFrames();
  },
  /** The first decoded frames so far, as [statistics id, [Date.now(), key frames asked for, first packet]] pairs. */
  firstFrames: () => [...firstFrames],
  /** When video tracks were subscribed (Date.now()), oldest first. */
  subscribedAt: () => [...subscribedAt],
};
