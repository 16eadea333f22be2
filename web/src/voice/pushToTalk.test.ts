import { describe, expect, it, vi } from "vitest";
import { DEFAULT_DESKTOP_PREFS, writeDesktopPrefs } from "../prefs/desktopPrefs";
import { type ShortcutFacility, bindPushToTalk } from "./pushToTalk";

function facility(failKeys: string[] = []) {
  const calls: string[] = [];
  let handler: ((s: "Pressed" | "Released") => void) | null = null;
  const shortcuts: ShortcutFacility = {
    register: vi.fn(async (key, h) => {
      calls.push(`register ${key}`);
      if (failKeys.includes(key)) throw "em uso";
      handler = h;
    }),
    unregister: vi.fn(async (key) => {
      calls.push(`unregister ${key}`);
    }),
  };
  return { shortcuts, calls, press: (s: "Pressed" | "Released") => handler?.(s) };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("push-to-talk", () => {
  it("registers the key when enabled, mutes with its sound, and the key toggles without sound", async () => {
    writeDesktopPrefs({ ...DEFAULT_DESKTOP_PREFS, pttEnabled: true, pttKey: "F9" });
    const mic: string[] = [];
    const f = facility();
    const dispose = bindPushToTalk({ inRoom: () => true, setRoomMic: (on, silent) => mic.push(`${on} ${silent ? "silent" : "sound"}`) }, f.shortcuts, true);
    await flush();
    f.press("Pressed");
    f.press("Released");
    expect(mic).toEqual(["false sound", "true silent", "false silent"]);

    writeDesktopPrefs({ ...DEFAULT_DESKTOP_PREFS, pttEnabled: false, pttKey: "F9" });
    await flush();
    dispose();
    await flush();
    expect(f.calls).toEqual(["register F9", "unregister F9"]);
  });

  it("outside a room the key drives an active call; a refused key is not remembered", async () => {
    writeDesktopPrefs({ ...DEFAULT_DESKTOP_PREFS, pttEnabled: true, pttKey: "F8" });
    const call: boolean[] = [];
    const f = facility(["F8"]);
    const dispose = bindPushToTalk({ inRoom: () => false, setRoomMic: () => {}, setCallMic: (on) => (call.push(on), true) }, f.shortcuts, true);
    await flush();
    dispose();
    await flush();
    expect(call).toEqual([false]);
    expect(f.calls).toEqual(["register F8"]);
  });

  it("does nothing outside the program", async () => {
    writeDesktopPrefs({ ...DEFAULT_DESKTOP_PREFS, pttEnabled: true });
    const f = facility();
    bindPushToTalk({ inRoom: () => true, setRoomMic: () => {} }, f.shortcuts, false);
    await flush();
    expect(f.calls).toEqual([]);
  });
});
