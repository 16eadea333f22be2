// The speaking meters lease the voice room's shared context: they run in the context the microphone chain
// runs in, and give it back when closed. The unit run has no audio engine: the context is a stand-in with
// the nodes a meter makes, and MediaStream a bare holder of its tracks.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AudioLevelMeters } from "./levelMeters";
import { SharedAudioContext } from "./roomAudioContext";

class Context {
  state: AudioContextState = "running";
  closes = 0;
  sources: { disconnected: boolean }[] = [];

  createMediaStreamSource() {
    const source = { disconnected: false, connect: () => {}, disconnect: () => (source.disconnected = true) };
    this.sources.push(source);
    return source;
  }

  createAnalyser() {
    return { fftSize: 0, getFloatTimeDomainData: (samples: Float32Array) => samples.fill(0.5) };
  }

  close() {
    this.closes++;
    this.state = "closed";
    return Promise.resolve();
  }

  resume() {
    return Promise.resolve();
  }
}

let made: Context[] = [];
const shared = () =>
  new SharedAudioContext(() => {
    const context = new Context();
    made.push(context);
    return context as unknown as AudioContext;
  });
const track = {} as MediaStreamTrack;

beforeEach(() => {
  made = [];
  vi.stubGlobal("MediaStream", class {});
});
afterEach(() => vi.unstubAllGlobals());

describe("speaking meters", () => {
  it("read their track in the room's context, held open by the microphone after the last meter closes", () => {
    const room = shared();
    const mic = room.acquire();
    const meters = new AudioLevelMeters(room);
    const bruno = meters.meter(track);
    const carla = meters.meter(track);
    expect(made).toHaveLength(1);
    expect(bruno.level()).toBeCloseTo(0.5);
    bruno.close();
    bruno.close();
    carla.close();
    expect(made[0]!.sources.every((s) => s.disconnected)).toBe(true);
    expect(made[0]!.closes).toBe(0);
    mic.release();
    expect(made[0]!.closes).toBe(1);
  });

  it("close the context with the last of them when nothing else holds it, and a later meter gets a new one", () => {
    const room = shared();
    const meters = new AudioLevelMeters(room);
    meters.meter(track).close();
    expect(made[0]!.closes).toBe(1);
    meters.meter(track);
    expect(made).toHaveLength(2);
    expect(made[1]!.state).toBe("running");
  });
});
