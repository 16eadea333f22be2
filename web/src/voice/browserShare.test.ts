// The browser share of the voice room at the media-room SDK's boundary: what is asked of the browser's capture,
// and a profile changed while the share runs. The capture track and the sender stand in for the browser's, as
// the unit run has no screen to capture; the scenario in the browser covers the real capture.
import { afterEach, describe, expect, it, vi } from "vitest";
import { STORED_KEYS } from "../prefs/storage";
import { appAudioTarget, displayRequest } from "../sharing/captureDisplay";
import { FakeRoom, FakeTrack } from "./fakeRoom";
import type { SdkPublication, TrackSource } from "./sdk";
import { type VoiceDeps, VoiceRoom } from "./VoiceRoom";

class FakeMediaStream {
  constructor(private readonly tracks: MediaStreamTrack[] = []) {}
  getTracks() {
    return [...this.tracks];
  }
  getAudioTracks() {
    return this.tracks.filter((t) => t.kind === "audio");
  }
  getVideoTracks() {
    return this.tracks.filter((t) => t.kind === "video");
  }
}
vi.stubGlobal("MediaStream", FakeMediaStream);

afterEach(() => localStorage.clear());

const prefs = (value: Record<string, unknown>) => localStorage.setItem(STORED_KEYS.desktopPrefs, JSON.stringify(value));

describe("what the browser's capture is asked for", () => {
  it.each([
    ["native with sound from the browser", "native", {}, false, { video: { frameRate: { ideal: 60, max: 60 }, cursor: "always" }, audio: { systemAudio: "include", restrictOwnAudio: true, echoCancellation: false, noiseSuppression: false, autoGainControl: false }, systemAudio: "include" }],
    ["light, hidden cursor, sound from the program", "light", { hideCursor: true }, true, { video: { frameRate: { ideal: 60, max: 60 }, cursor: "never", width: { ideal: 1280 }, height: { ideal: 720 } }, audio: false, systemAudio: "include" }],
    ["competitive without sound", "competitive", { shareAudio: false }, false, { video: { frameRate: { ideal: 120, max: 120 }, cursor: "always", width: { ideal: 1920 }, height: { ideal: 1080 } }, audio: false }],
  ] as const)("%s", (_case, profile, stored, nativeSound, request) => {
    prefs(stored);
    expect(displayRequest(profile, nativeSound)).toEqual(request);
  });

  it.each([
    ["a window capture", "window", "Jogo", "Jogo"],
    ["a label naming a window handle", "monitor", "window:1234:0", "window:1234:0"],
    ["a whole screen", "monitor", "screen:0:0", null],
  ])("the program's sound follows %s", (_case, surface, label, target) => {
    const track = { label, getSettings: () => ({ displaySurface: surface }) } as unknown as MediaStreamTrack;
    expect(appAudioTarget(track)).toBe(target);
  });
});

// The capture's video track with what a profile change does to it, and the sender with its two layers.
function screenCapture() {
  const applied: MediaTrackConstraints[] = [];
  let size = { width: 2560, height: 1440, frameRate: 60 };
  const video = {
    kind: "video",
    label: "screen:0:0",
    contentHint: "",
    stopped: false,
    stop() {
      this.stopped = true;
    },
    addEventListener() {},
    getSettings: () => ({ ...size, displaySurface: "monitor" }),
    async applyConstraints(constraints: MediaTrackConstraints) {
      applied.push(constraints);
      const ideal = (c: unknown) => (c as { ideal?: number } | undefined)?.ideal;
      size = { width: ideal(constraints.width) ?? size.width, height: ideal(constraints.height) ?? size.height, frameRate: 60 };
    },
  };
  const sender = {
    params: { encodings: [{ maxBitrate: 2_500_000, maxFramerate: 60 }, { maxBitrate: 8_000_000, maxFramerate: 60 }] } as RTCRtpSendParameters & {
      degradationPreference?: string;
    },
    getParameters() {
      return structuredClone(this.params);
    },
    async setParameters(next: RTCRtpSendParameters) {
      this.params = next;
    },
  };
  return { video, sender, applied };
}

describe("changing the profile of a running browser share", () => {
  it("from native to light: ideal 1280×720, 3 000 000 bit/s on the highest layer, the share goes on", async () => {
    prefs({ shareAudio: false });
    const capture = screenCapture();
    const room = new FakeRoom();
    const publish = room.localParticipant.publishTrack.bind(room.localParticipant);
    room.localParticipant.publishTrack = async (track, options) => {
      const pub = (await publish(track, options)) as SdkPublication;
      if (options.source === ("screen_share" as TrackSource)) (pub.track as FakeTrack & { sender?: unknown }).sender = capture.sender;
      return pub;
    };
    const deps = {
      createRoom: () => room,
      request: vi.fn(async () => ({ url: "wss://media.test", token: "tok" })),
      realtimeStart: () => {},
      realtimeSend: () => {},
      openMicrophone: vi.fn(async () => ({ stream: new FakeMediaStream([new FakeTrack("audio").mediaStreamTrack]) as unknown as MediaStream, onLevel: () => () => {} })),
      playSound: () => {},
      captureDisplay: vi.fn(async () => new FakeMediaStream([capture.video as unknown as MediaStreamTrack]) as unknown as MediaStream),
      ensureEngine: vi.fn(),
      startNativeStream: vi.fn(),
      stopNativeStream: vi.fn(),
      setClipHotkey: () => {},
      toast: vi.fn(() => 0),
    } as unknown as VoiceDeps;
    const engine = new VoiceRoom(deps);
    await engine.join("s1", "me");
    await engine.startSharing("native");
    expect(engine.state).toMatchObject({ sharing: true, shareProfile: "native", localSource: { width: 2560, height: 1440, fps: 60 } });
    expect(room.published.find((p) => p.options.source === "screen_share")?.options).toMatchObject({
      screenShareEncoding: { maxBitrate: 8_000_000, maxFramerate: 60, priority: "high" },
    });

    await engine.setShareProfile("light");
    expect(capture.applied).toEqual([{ frameRate: { ideal: 60, max: 60 }, width: { ideal: 1280 }, height: { ideal: 720 } }]);
    expect(capture.sender.params.encodings).toEqual([
      { maxBitrate: 2_500_000, maxFramerate: 60 },
      { maxBitrate: 3_000_000, maxFramerate: 60 },
    ]);
    expect(capture.sender.params.degradationPreference).toBe("maintain-framerate");
    expect(capture.video.contentHint).toBe("motion");
    expect(capture.video.stopped).toBe(false);
    expect(engine.state).toMatchObject({ sharing: true, shareProfile: "light", localSource: { width: 1280, height: 720, fps: 60 } });
    expect(JSON.parse(localStorage.getItem(STORED_KEYS.desktopPrefs)!).screenProfile).toBe("light");

    // Sharp keeps the resolution when the network is short.
    await engine.setShareProfile("sharp");
    expect(capture.sender.params.degradationPreference).toBe("maintain-resolution");
    expect(capture.video.contentHint).toBe("detail");
  });
});
