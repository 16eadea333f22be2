// The microphone's fallbacks at the browser's boundary: the capture answers or refuses as getUserMedia does,
// and the audio graph of the processing chains cannot be built (the unit run has no audio engine), which is
// exactly the failure each chain must survive.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_AUDIO_PREFS, type AudioPrefs } from "../prefs/audioPrefs";
import { openMicrophone } from "./microphone";

type Asked = { audio: Record<string, unknown> };

function track() {
  return { kind: "audio", stopped: false, stop() { this.stopped = true; } };
}

let asked: Asked[] = [];
let captures: { tracks: ReturnType<typeof track>[] }[] = [];

function browser(refuse: (constraints: Record<string, unknown>) => boolean) {
  const getUserMedia = vi.fn(async (request: Asked) => {
    asked.push(request);
    if (refuse(request.audio)) throw new DOMException("Requested device not found", "NotFoundError");
    const stream = { tracks: [track()], getTracks() { return this.tracks; }, getAudioTracks() { return this.tracks; } };
    captures.push(stream);
    return stream;
  });
  vi.stubGlobal("navigator", { mediaDevices: { getUserMedia } });
  vi.stubGlobal(
    "AudioContext",
    class {
      constructor() {
        throw new Error("sem motor de áudio");
      }
    },
  );
}

const prefs = (over: Partial<AudioPrefs>): AudioPrefs => ({ ...DEFAULT_AUDIO_PREFS, ...over });

beforeEach(() => {
  asked = [];
  captures = [];
});
afterEach(() => vi.unstubAllGlobals());

describe("opening the microphone", () => {
  it("a chosen device that cannot be opened falls back to the default device, with the same filters", async () => {
    browser((audio) => audio.deviceId !== undefined);
    const mic = await openMicrophone(prefs({ inputDeviceId: "usb-headset", noiseMode: "off", echoCancellation: false }));
    expect(asked.map((a) => a.audio.deviceId)).toEqual([{ exact: "usb-headset" }, undefined]);
    expect(asked[1]!.audio).toMatchObject({ echoCancellation: false, noiseSuppression: false, channelCount: 1 });
    expect(mic.stream).toBe(captures[0]);
  });

  it("a default device that cannot be opened reaches the caller", async () => {
    browser(() => true);
    await expect(openMicrophone(prefs({ noiseMode: "standard" }))).rejects.toThrow("Requested device not found");
    expect(asked).toHaveLength(1);
  });

  it("AI suppression that cannot run gives back a new capture with the browser's suppression, the first released", async () => {
    browser(() => false);
    const mic = await openMicrophone(prefs({ noiseMode: "ai" }));
    expect(asked.map((a) => a.audio.noiseSuppression)).toEqual([false, true]);
    expect(captures[0]!.tracks[0]!.stopped).toBe(true);
    expect(mic.stream).toBe(captures[1]);
    expect(captures[1]!.tracks[0]!.stopped).toBe(false);
  });

  it("a voice gate that cannot run gives the capture itself, already with suppression and voice isolation", async () => {
    browser(() => false);
    const mic = await openMicrophone(prefs({ noiseMode: "isolation" }));
    expect(asked).toHaveLength(1);
    expect(asked[0]!.audio).toMatchObject({ noiseSuppression: true, voiceIsolation: true });
    expect(mic.stream).toBe(captures[0]);
    expect(captures[0]!.tracks[0]!.stopped).toBe(false);
  });
});
