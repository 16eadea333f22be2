// The tray menu's status and voice items, sent by the desktop program as "tray-action".
import { apiRequest } from "../service/api";
import { currentVoice, voiceLink } from "../squads/voiceLink";
import { STATUS_PRESETS } from "../presence/presets";

export function onTrayAction(id: unknown): void {
  if (typeof id !== "string") return;
  const preset = STATUS_PRESETS.find((p) => p.trayId === id);
  if (preset) {
    // The signed-in record is not re-read: the rail shows the status at the next read of "/auth/me".
    apiRequest("/users/me", { method: "PUT", body: { statusText: preset.text, statusEmoji: preset.emoji } }).catch(
      () => {},
    );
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
