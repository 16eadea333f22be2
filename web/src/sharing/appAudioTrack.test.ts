// The shared application's sound as a live track, at the desktop shell's boundary: the native capture's
// chunks arrive through an IPC channel, as the shell's do, and go into the generated track in order.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const shell = vi.hoisted(() => ({
  calls: [] as { name: string; args: Record<string, unknown> }[],
  channels: new Map<number, (message: unknown) => void>(),
  answer: (_name: string): unknown => "app",
  next: 1,
}));
vi.mock("../shell/bridge", () => ({
  isDesktopShell: () => true,
  invoke: async (name: string, args: Record<string, unknown> = {}) => {
    shell.calls.push({ name, args });
    const answer = shell.answer(name);
    if (answer instanceof Error) throw answer;
    if (typeof answer === "object" && answer !== null && "plain" in answer) throw (answer as { plain: string }).plain;
    return answer;
  },
  invokeRaw: async () => null,
  Channel: class {
    id: number;
    constructor(handler: (message: unknown) => void) {
      this.id = shell.next++;
      shell.channels.set(this.id, handler);
    }
    close() {
      shell.channels.delete(this.id);
    }
  },
}));

import { appAudioState, startAppAudioTrack } from "./appAudio";
import { captureDisplay } from "./captureDisplay";

class FakeAudioData {
  closed = false;
  constructor(public init: { numberOfFrames: number; timestamp: number }) {}
  close() {
    this.closed = true;
  }
}

class FakeGenerator {
  readyState = "live";
  written: FakeAudioData[] = [];
  writerClosed = false;
  kind: string;
  writable: { getWriter: () => unknown };
  constructor(init: { kind: string }) {
    this.kind = init.kind;
    this.writable = {
      getWriter: () => ({
        write: async (data: FakeAudioData) => void this.written.push(data),
        close: async () => void (this.writerClosed = true),
      }),
    };
  }
  stop() {
    this.readyState = "ended";
  }
}

const chunk = (frames: number) => new Float32Array(frames * 2).buffer;
const deliver = (message: unknown) => {
  for (const handler of [...shell.channels.values()]) handler(message);
};

beforeEach(() => {
  shell.calls.length = 0;
  shell.channels.clear();
  shell.answer = () => "app";
  vi.stubGlobal("AudioData", FakeAudioData);
  vi.stubGlobal("MediaStreamTrackGenerator", FakeGenerator);
});
afterEach(() => vi.unstubAllGlobals());

describe("the application-audio track", () => {
  it("turns each 10 ms chunk into the next AudioData on a steady clock, and its stop ends the native capture", async () => {
    const { track, mode } = await startAppAudioTrack("window:42:0");
    expect(mode).toBe("app");
    expect(shell.calls[0]).toMatchObject({ name: "app_audio_start", args: { windowTitle: "window:42:0" } });
    expect(appAudioState()).toEqual({ mode: "app", error: null });

    deliver(chunk(480));
    deliver(new ArrayBuffer(0));
    deliver(chunk(480));
    await Promise.resolve();
    const generated = track as unknown as FakeGenerator;
    expect(generated.written.map((d) => [d.init.numberOfFrames, d.init.timestamp])).toEqual([
      [480, 0],
      [480, 10000],
    ]);

    track.stop();
    expect(shell.calls.map((c) => c.name)).toEqual(["app_audio_start", "app_audio_stop"]);
    expect(generated.writerClosed).toBe(true);
    deliver(chunk(480));
    await Promise.resolve();
    expect(generated.written).toHaveLength(2);
  });

  it("a share with the program's sound carries the track; a refused capture shares without it and keeps the reason", async () => {
    localStorage.setItem("mirevalta:desktop-prefs", JSON.stringify({ shareAudio: true }));
    const video = { kind: "video", label: "Jogo", getSettings: () => ({ displaySurface: "window" }) };
    const tracks: unknown[] = [video];
    const stream = { getVideoTracks: () => [video], getAudioTracks: () => tracks.slice(1), addTrack: (t: unknown) => tracks.push(t) };
    const getDisplayMedia = vi.fn(async (_request: DisplayMediaStreamOptions) => stream);
    vi.stubGlobal("navigator", { mediaDevices: { getDisplayMedia } });

    await captureDisplay("smooth");
    expect(getDisplayMedia.mock.calls[0]![0]).toMatchObject({ audio: false, systemAudio: "include" });
    expect(shell.calls.at(-1)).toMatchObject({ name: "app_audio_start", args: { windowTitle: "Jogo" } });
    expect(tracks[1]).toBeInstanceOf(FakeGenerator);

    tracks.length = 1;
    shell.answer = () => ({ plain: "o processo da janela não foi encontrado" });
    await captureDisplay("smooth");
    expect(tracks).toHaveLength(1);
    expect(appAudioState().error).toBe("o processo da janela não foi encontrado");
  });
});
