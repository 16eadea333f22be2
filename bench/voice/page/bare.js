// A bare livekit-client page: the SDK's room with the voice room's options, the client's own microphone chain
// (its default noise mode), the same publish options and the same subscriptions (every other member's
// microphone), each received voice played by the SDK's own audio element. It takes "join" and "leave" from
// the bench's server and reports what happened there.
import { createLiveKitRoom } from "../../../web/src/voice/livekit";
import { openMicrophone } from "../../../web/src/voice/microphone";
import { micBitrates } from "../../../web/src/voice/audioPrefs";
import { readAudioPrefs } from "../../../web/src/prefs/audioPrefs";
import { noteMoments, notePeers, watchJoin } from "./joinClock.js";

const params = new URLSearchParams(location.hash.slice(1));
notePeers();
noteMoments();
let room = null;

const report = (body) => fetch("/report", { method: "POST", body: JSON.stringify(body) }).catch(() => {});

function subscribeVoice(pub) {
  if (pub.source === "microphone") pub.setSubscribed(true);
}

/**
 * The room's server and token: given in the address, or, when the address holds a service session instead,
 * asked of the service at each join as the client asks for its own (so the join pays the same round trip).
 */
async function grant() {
  if (!params.has("session")) return { url: params.get("url"), token: params.get("token") };
  const answer = await fetch(`${params.get("service")}/api/squads/sq-demo/voice/token`, {
    method: "POST",
    headers: { Authorization: `Bearer ${params.get("session")}`, "Content-Type": "application/json" },
    body: "{}",
  });
  if (!answer.ok) throw new Error(`o serviço recusou o token de voz (HTTP ${answer.status})`);
  return answer.json();
}

async function join() {
  const { url, token } = await grant();
  room = createLiveKitRoom();
  room.on("trackPublished", (pub) => subscribeVoice(pub));
  room.on("trackSubscribed", (track) => {
    if (track.kind === "audio") document.body.append(track.attach());
  });
  await room.connect(url, token, { autoSubscribe: false });
  const quality = readAudioPrefs().voiceQuality;
  const mic = await openMicrophone();
  await room.localParticipant.publishTrack(mic.stream.getAudioTracks()[0], {
    source: "microphone",
    name: "mic",
    dtx: quality !== "estudio",
    red: true,
    audioPreset: { maxBitrate: micBitrates[quality] ?? micBitrates.alta },
  });
  for (const participant of room.remoteParticipants.values()) for (const pub of participant.trackPublications.values()) subscribeVoice(pub);
}

document.addEventListener("visibilitychange", () => void report({ event: "visibility", state: document.visibilityState }));

for (;;) {
  const command = await fetch("/command").then((r) => r.json()).catch(() => null);
  if (!command) {
    await new Promise((r) => setTimeout(r, 500));
    continue;
  }
  try {
    if (command.do === "join") {
      window.__mvPeers.length = 0;
      const t0 = performance.now();
      const clock = watchJoin(t0);
      await join();
      await report({ event: "joined", ...(await clock) });
    } else if (command.do === "leave") {
      await room?.disconnect(true);
      room = null;
      await report({ event: "left" });
    }
  } catch (error) {
    await report({ event: "error", message: String(error?.message ?? error) });
  }
}
