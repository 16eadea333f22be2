// The page's one call manager on the real facilities: Matrix room events from the session, the processed
// microphone, the camera, the screen capture, the browser's peer connection and the power reasons.
import { onBeforeSignOut } from "../auth/session";
import { setDirectCallStarter, type CallMode } from "../chat/callLink";
import {
  discardUnsent,
  getMatrixClient,
  memberName,
  onCallSignal,
  ownDeviceId,
  sendRoomEvent,
  UnsentMessageError,
} from "../matrix/session";
import { readAudioPrefs } from "../prefs/audioPrefs";
import { micBitrates } from "../voice/audioPrefs";
import { onDesktopPrefs, readDesktopPrefs } from "../prefs/desktopPrefs";
import { captureDisplay } from "../sharing/captureDisplay";
import { isProfileName } from "../sharing/profiles";
import { setKeepAwakeReason, setMediaBoostReason } from "../voice/keepAwake";
import { openMicrophone } from "../voice/microphone";
import { SCREEN_AUDIO_GAIN, type CallDeps, type Mixer } from "./callState";
import { DirectCall } from "./DirectCall";
import { iceServers } from "./iceServers";

const CAMERA: MediaTrackConstraints = {
  width: { ideal: 1920 },
  height: { ideal: 1080 },
  frameRate: { ideal: 30, max: 30 },
};

function mix(mic: MediaStreamTrack | null, screen: MediaStreamTrack): Mixer {
  const ctx = new AudioContext();
  const out = ctx.createMediaStreamDestination();
  const feed = (track: MediaStreamTrack, level: number) => {
    const gain = ctx.createGain();
    gain.gain.value = level;
    ctx.createMediaStreamSource(new MediaStream([track])).connect(gain).connect(out);
  };
  if (mic) feed(mic, 1);
  feed(screen, SCREEN_AUDIO_GAIN);
  const track = out.stream.getAudioTracks()[0] as MediaStreamTrack;
  return {
    track,
    stop: () => {
      track.stop();
      void ctx.close().catch(() => {});
    },
  };
}

const realDeps: CallDeps = {
  // A refused call event is never sent again later (a late invite or answer would ring or connect a call
  // that is over), so the SDK's local copy of it goes at once.
  send: (roomId, type, content) =>
    sendRoomEvent(roomId, type, content).catch((error: unknown) => {
      if (error instanceof UnsentMessageError) discardUnsent(roomId, error.eventId);
      throw error;
    }),
  ownUserId: () => getMatrixClient()?.getUserId() ?? null,
  ownDeviceId,
  memberName,
  iceServers: () => iceServers(),
  openMicrophone: async () => (await openMicrophone(readAudioPrefs())).stream,
  openCamera: () => navigator.mediaDevices.getUserMedia({ video: CAMERA }),
  captureScreen: (profile) => captureDisplay(profile),
  mix,
  newStream: (tracks) => new MediaStream(tracks),
  createPeer: (config) => new RTCPeerConnection(config),
  notify: (title, body) => {
    void import("../shell/notification").then((m) => m.notifyDesktop(title, body)).catch(() => undefined);
  },
  power: (awake, boost) => {
    setKeepAwakeReason(awake, "call");
    setMediaBoostReason("call", boost);
  },
  micBitrate: () => micBitrates[readAudioPrefs().voiceQuality] ?? micBitrates.alta,
};

export const directCall = new DirectCall(realDeps);

export const SHARE_FAILED = "Não foi possível transmitir a tela.";
export const SHARE_NEEDS_VIDEO = "Numa chamada de voz a tela não entra: encerre e ligue de novo com “Transmitir a tela”.";
export const ALREADY_IN_CALL = "Você já está numa chamada. Encerre ela para ligar para outra pessoa.";

/**
 * The chat header's call buttons. With no call, a new one. "Transmitir a tela" in the call already under way
 * with that person shares the screen in it (a video call; a voice call has no picture to carry it). Any other
 * button while a call is under way says why nothing new starts.
 */
export async function placeOrShare(call: Pick<DirectCall, "state" | "start" | "startSharing">, roomId: string, peerMxid: string, name: string, mode: CallMode): Promise<void> {
  const now = call.state;
  if (now.phase === "idle" || now.phase === "ended") return call.start(roomId, peerMxid, name, mode);
  const sameCall = now.roomId === roomId && now.peerMxid === peerMxid;
  if (!sameCall || mode !== "screen") {
    if (sameCall) return; // the call with this person is already there
    throw new Error(ALREADY_IN_CALL);
  }
  if (now.sharing) return;
  if (!now.hasVideo) throw new Error(SHARE_NEEDS_VIDEO);
  if (!(await call.startSharing())) throw new Error(SHARE_FAILED);
}

let initialised = false;

/** Once per page, when messaging is ready: the call follows the room's call events and the chat's buttons. */
export function initDirectCall(): void {
  if (initialised) return;
  initialised = true;
  onCallSignal((signal) => directCall.onSignal(signal));
  // Every end of the sign-in hangs up first, also when the service refused or revoked it: the microphone and
  // camera are released and the peer hears the hang-up while messaging still runs.
  onBeforeSignOut(async () => directCall.hangup());
  setDirectCallStarter((roomId, peerMxid, name, mode) => placeOrShare(directCall, roomId, peerMxid, name, mode));
  const followProfile = (name: unknown) => {
    if (isProfileName(name)) directCall.screenProfile = name;
  };
  followProfile(readDesktopPrefs().screenProfile);
  onDesktopPrefs((prefs) => followProfile(prefs.screenProfile));
}

/** The microphone of a connected or connecting call, from push-to-talk; false when there is no such call. */
export function setCallMicFromKey(on: boolean): boolean {
  const phase = directCall.state.phase;
  if (phase !== "active" && phase !== "connecting") return false;
  directCall.setMic(on);
  return true;
}

/** The tray's microphone item for an active call; false when there is none. */
export function toggleCallMic(): boolean {
  if (directCall.state.phase !== "active") return false;
  directCall.setMic(!directCall.state.micOn);
  return true;
}
