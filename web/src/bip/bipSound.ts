// The looping alarm sound of a ringing Bip; one at a time.
import { clientLog } from "../log/clientLog";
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
  // A refused playback (no user gesture yet, a missing file) leaves the alarm silent, never broken; the cause
  // goes to the client log, or a silent alarm could never be explained.
  const url = audio.src;
  audio.addEventListener("error", () => {
    clientLog("warn", "bip", `O som do Bip não carregou (${url}): código ${audio.error?.code ?? "?"}.`);
  });
  void Promise.resolve()
    .then(() => audio.play())
    .catch((error: unknown) => {
      if (playing !== audio) return; // stopped before it could start
      const cause = error instanceof Error ? `${error.name}: ${error.message}` : String(error);
      clientLog("warn", "bip", `O som do Bip não tocou (${url}): ${cause}`);
    });
}

export function stopBipSound(): void {
  if (!playing) return;
  playing.pause();
  playing.removeAttribute("src");
  playing = null;
}
