// The tray menu's status and voice items, sent by the desktop program as "tray-action".
import { currentVoice, voiceLink } from "../squads/voiceLink";
import { STATUS_PRESETS } from "../presence/presets";
import { setStatus } from "../presence/status";

export function onTrayAction(id: unknown): void {
  if (typeof id !== "string") return;
  const preset = STATUS_PRESETS.find((p) => p.trayId === id);
  if (preset) {
    // The signed-in record is re-read as for a status chosen in the window, so the window shows it at once.
    setStatus(preset).catch(() => {});
    return;
  }
  const voice = voiceLink();
  if (id === "voice:mute") {
    const state = currentVoice();
    if (state.joined) voice.setMic(!state.micOn);
    else voice.toggleCallMic?.();
  } else if (id === "voice:leave") {
    voice.leave();
  }
}
