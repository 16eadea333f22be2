import { afterEach, describe, expect, it, vi } from "vitest";
import { IDLE_VOICE, setVoiceLink, type VoiceLink, type VoiceView } from "../squads/voiceLink";
import { installFetch, json } from "../test/fakeFetch";
import { onTrayAction } from "./tray";
import { setSignedInUser, signedInUser } from "../auth/user";

function voice(state: Partial<VoiceView>, toggleCallMic?: () => boolean) {
  const full = { ...IDLE_VOICE, ...state };
  const link: VoiceLink = {
    subscribe: (l) => (l(full), () => {}),
    join: vi.fn(),
    leave: vi.fn(),
    setMic: vi.fn(),
    setDeafened: vi.fn(),
    startSharing: vi.fn(),
    stopSharing: vi.fn(),
    react: vi.fn(),
    toggleCallMic,
  };
  setVoiceLink(link);
  return link;
}

afterEach(() => setVoiceLink(null));

describe("tray actions", () => {
  it.each([
    ["status:available", "Disponível", "🟢"],
    ["status:playing", "Jogando", "🎮"],
    ["status:dnd", "Não perturbe", "⛔"],
    ["status:away", "Ausente", "🌙"],
  ])("%s puts that status and the window's user record follows", async (id, text, emoji) => {
    const { calls } = installFetch([json(200, {}), json(200, { user: { id: "u-ana", username: "ana", status_text: text, status_emoji: emoji } })]);
    onTrayAction(id);
    await vi.waitFor(() => expect(signedInUser()?.status_text).toBe(text));
    expect(calls[0]!.url).toMatch(/\/users\/me$/);
    expect(calls[0]!.init.method).toBe("PUT");
    expect(JSON.parse(String(calls[0]!.init.body))).toEqual({ statusText: text, statusEmoji: emoji });
    expect(calls[1]!.url).toMatch(/\/auth\/me$/);
    setSignedInUser(null);
  });

  it("a refused status is ignored", async () => {
    installFetch([json(500, { error: "fora do ar" })]);
    expect(() => onTrayAction("status:dnd")).not.toThrow();
    await new Promise((r) => setTimeout(r, 20));
  });

  it("voice:mute toggles the room's microphone when joined, else the call's; voice:leave leaves; other ids do nothing", () => {
    const { calls } = installFetch([]);
    const room = voice({ joined: true, micOn: true });
    onTrayAction("voice:mute");
    expect(room.setMic).toHaveBeenCalledWith(false);

    const callMic = vi.fn(() => true);
    const idle = voice({ joined: false }, callMic);
    onTrayAction("voice:mute");
    expect(callMic).toHaveBeenCalledTimes(1);
    expect(idle.setMic).not.toHaveBeenCalled();

    onTrayAction("voice:leave");
    expect(idle.leave).toHaveBeenCalledTimes(1);

    for (const id of ["open", "quit", "status:busy", 3, null]) onTrayAction(id);
    expect(calls.length).toBe(0);
    expect(idle.leave).toHaveBeenCalledTimes(1);
  });
});
