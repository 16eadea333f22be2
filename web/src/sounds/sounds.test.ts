import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { STORED_KEYS } from "../prefs/storage";
import { playChime, playSound, readSoundPrefs, resetSoundsForTests, writeSoundPrefs, DEFAULT_SOUND_PREFS } from "./sounds";

let played: { src: string; volume: number }[];

beforeEach(() => {
  resetSoundsForTests();
  played = [];
  vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(function (this: HTMLMediaElement) {
    played.push({ src: new URL(this.src).pathname, volume: this.volume });
    return Promise.resolve();
  });
});
afterEach(() => vi.useRealTimers());

describe("sound preferences", () => {
  it("merge the stored record over the defaults; unreadable gives the defaults", () => {
    localStorage.setItem(STORED_KEYS.sfx, JSON.stringify({ voice: false }));
    expect(readSoundPrefs()).toEqual({ ...DEFAULT_SOUND_PREFS, voice: false });
    localStorage.setItem(STORED_KEYS.sfx, "[1,");
    expect(readSoundPrefs()).toEqual(DEFAULT_SOUND_PREFS);
  });
});

describe("playSound", () => {
  it.each([
    ["voice off: joining is silent, an error still sounds", { voice: false }, ["voice_join", "error"], ["/sounds/sfx_error.wav"]],
    ["chat off: a reaction is silent, a mute sounds", { chat: false }, ["reaction", "mute"], ["/sounds/sfx_mute.wav"]],
    ["all off: nothing", { enabled: false }, ["error", "voice_join", "message_in"], []],
  ])("%s", (_, prefs, names, expected) => {
    writeSoundPrefs({ ...DEFAULT_SOUND_PREFS, ...prefs });
    for (const name of names) playSound(name as Parameters<typeof playSound>[0]);
    expect(played.map((p) => p.src)).toEqual(expected);
  });

  it("plays the same sound once within 120 ms, different sounds at once", () => {
    const now = vi.spyOn(performance, "now").mockReturnValue(1000);
    playSound("reaction");
    now.mockReturnValue(1100);
    playSound("reaction");
    playSound("message_sent");
    now.mockReturnValue(1121);
    playSound("reaction");
    expect(played.map((p) => p.src)).toEqual(["/sounds/sfx_reaction.wav", "/sounds/sfx_message_sent.wav", "/sounds/sfx_reaction.wav"]);
  });

  it.each([
    [1.5, 1],
    [-0.2, 0],
    [0.25, 0.25],
  ])("a stored volume of %f plays at %f", (volume, expected) => {
    writeSoundPrefs({ ...DEFAULT_SOUND_PREFS, volume });
    playSound("deafen");
    expect(played[0]?.volume).toBe(expected);
  });

  it("the chime ignores the sound preferences", () => {
    writeSoundPrefs({ ...DEFAULT_SOUND_PREFS, enabled: false });
    const started: number[] = [];
    const ramp = { setValueAtTime: vi.fn(), exponentialRampToValueAtTime: vi.fn() };
    const node = () => ({ connect: (n: unknown) => n });
    class FakeContext {
      currentTime = 0;
      destination = {};
      createOscillator() {
        const osc = { ...node(), type: "", frequency: { value: 0 }, start: () => started.push(osc.frequency.value), stop: vi.fn() };
        return osc;
      }
      createGain() {
        return { ...node(), gain: ramp };
      }
      close() {
        return Promise.resolve();
      }
    }
    vi.stubGlobal("AudioContext", FakeContext);
    playChime();
    vi.unstubAllGlobals();
    expect(started).toEqual([660, 880, 990]);
  });
});
