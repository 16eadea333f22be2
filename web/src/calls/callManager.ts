// The page's one call manager on the real facilities: Matrix room events from the session, the processed
// microphone, the camera, the screen capture, the browser's peer connection and the power reasons.
import { setDirectCallStarter } from "../chat/callLink";
import { getMatrixClient, memberName, onCallSignal, ownDeviceId, sendRoomEvent } from "../matrix/session";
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
  send: (roomId, type, content) => sendRoomEvent(roomId, type, content),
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

let initialised = false;

/** Once per page, when messaging is ready: the call follows the room's call events and the chat's buttons. */
export function initDirectCall(): void {
  if (initialised) return;
  initialised = true;
  onCallSignal((signal) => directCall.onSignal(signal));
  setDirectCallStarter((roomId, peerMxid, name, mode) => directCall.start(roomId, peerMxid, name, mode));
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
