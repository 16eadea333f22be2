// The looping alarm sound of a ringing Bip; one at a time.
import { mediaUrl } from "../ui/format";
import { BUILTIN_SOUND_URL, readBipSound } from "./bipRules";

let playing: HTMLAudioElement | null = null;

/** The address a Bip's sound plays from. */
export function bipSoundUrl(sound: unknown): string {
  const s = readBipSound(sound);
  return (s.kind === "hosted" && mediaUrl(s.url)) || BUILTIN_SOUND_URL;
}

export function playBipSound(sound: unknown): void {
  stopBipSound();
  const audio = new Audio(bipSoundUrl(sound));
  audio.loop = true;
  playing = audio;
  // A refused playback (no user gesture yet, a missing file) leaves the alarm silent, never broken.
  audio.addEventListener("error", () => {});
  void Promise.resolve()
    .then(() => audio.play())
    .catch(() => {});
}

export function stopBipSound(): void {
  if (!playing) return;
  playing.pause();
  playing.removeAttribute("src");
  playing = null;
}
