// Another member of the room, in a page of the bench's own browser: it talks (a 440 Hz tone from an
// oscillator, published as its microphone) and, as a watcher, notes the first decoded frame of every video
// track it receives. Driven by the bench through `window.member`.
import { createLiveKitRoom } from "../../../web/src/voice/livekit";
import { notePeers } from "./joinClock.js";

notePeers();
const firstFrames = new Map(); // track id → Date.now() of its first decoded frame

async function noteFrames() {
  for (const pc of window.__mvPeers) {
    if (pc.connectionState === "closed") continue;
    (await pc.getStats()).forEach((s) => {
      if (s.type === "inbound-rtp" && s.kind === "video" && s.framesDecoded > 0 && !firstFrames.has(s.trackIdentifier))
        firstFrames.set(s.trackIdentifier, Date.now());
    });
  }
  setTimeout(noteFrames, 5);
}

window.member = {
  async join(url, token, { talk = true, watch = false } = {}) {
    const room = createLiveKitRoom();
    window.member.room = room;
    room.on("trackSubscribed", (track) => {
      const el = track.attach();
      el.muted = true;
      document.body.append(el);
    });
    await room.connect(url, token, { autoSubscribe: watch });
    if (talk) {
      const context = new AudioContext();
      await context.resume();
      const tone = context.createOscillator();
      tone.frequency.value = 440;
      const out = context.createMediaStreamDestination();
      tone.connect(out);
      tone.start();
      await room.localParticipant.publishTrack(out.stream.getAudioTracks()[0], { source: "microphone", name: "mic" });
    }
    if (watch) void noteFrames();
  },
  /** The first decoded frames so far, as [track id, Date.now()] pairs. */
  firstFrames: () => [...firstFrames],
};
