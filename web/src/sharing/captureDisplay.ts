// The browser's own screen capture with the profile's size and rate, and inside the program the shared
// application's sound from the native capture instead of the browser's.
import { isDesktopShell } from "../shell/bridge";
import { readDesktopPrefs } from "../prefs/desktopPrefs";
import { recordAppAudioError, startAppAudioTrack } from "./appAudio";
import { type ProfileName, profileOf } from "./profiles";

export interface DisplayRequest {
  video: Record<string, unknown>;
  audio: boolean | Record<string, unknown>;
  systemAudio?: "include";
}

/** What is asked of the browser's capture for a profile. */
export function displayRequest(profileName: ProfileName, nativeSound: boolean): DisplayRequest {
  const prefs = readDesktopPrefs();
  const profile = profileOf(profileName);
  const video: Record<string, unknown> = {
    frameRate: { ideal: profile.fps, max: profile.fps },
    cursor: prefs.hideCursor ? "never" : "always",
  };
  if (profile.width !== null && profile.height !== null) {
    video.width = { ideal: profile.width };
    video.height = { ideal: profile.height };
  }
  let audio: DisplayRequest["audio"] = false;
  if (!nativeSound && prefs.shareAudio) {
    audio = { systemAudio: "include", restrictOwnAudio: true, echoCancellation: false, noiseSuppression: false, autoGainControl: false };
  }
  const request: DisplayRequest = { video, audio };
  if (prefs.shareAudio) request.systemAudio = "include";
  return request;
}

export function nativeSoundAvailable(): boolean {
  return readDesktopPrefs().shareAudio && isDesktopShell() && "MediaStreamTrackGenerator" in globalThis;
}

/** The native capture's target: the window capture's label, or none for the whole computer. */
export function appAudioTarget(track: MediaStreamTrack): string | null {
  const surface = (track.getSettings() as { displaySurface?: string }).displaySurface;
  return surface === "window" || track.label.startsWith("window:") ? track.label : null;
}

export async function captureDisplay(profile: ProfileName): Promise<MediaStream> {
  const nativeSound = nativeSoundAvailable();
  const stream = await navigator.mediaDevices.getDisplayMedia(displayRequest(profile, nativeSound) as DisplayMediaStreamOptions);
  const video = stream.getVideoTracks()[0];
  if (nativeSound && video) {
    try {
      const { track } = await startAppAudioTrack(appAudioTarget(video));
      stream.addTrack(track);
    } catch (error) {
      recordAppAudioError(error instanceof Error ? error.message : String(error));
    }
  }
  return stream;
}
