// The voice room's shared audio context: who gets which context, when it closes, and where it plays. The
// unit run has no audio engine, so the contexts are a small stand-in with the state, close, resume and
// setSinkId of the browser's.
import { describe, expect, it } from "vitest";
import { SharedAudioContext } from "./roomAudioContext";

class Context {
  state: AudioContextState = "running";
  readonly sinks: string[] = [];
  closes = 0;
  resumes = 0;
  refuseSink = false;

  close(): Promise<void> {
    this.closes++;
    this.state = "closed";
    return Promise.resolve();
  }

  resume(): Promise<void> {
    this.resumes++;
    this.state = "running";
    return Promise.resolve();
  }

  setSinkId(id: string): Promise<void> {
    this.sinks.push(id);
    return this.refuseSink ? Promise.reject(new DOMException("no such device", "NotFoundError")) : Promise.resolve();
  }
}

function owner(setUp: (context: Context) => void = () => {}) {
  const made: Context[] = [];
  const shared = new SharedAudioContext(() => {
    const context = new Context();
    setUp(context);
    made.push(context);
    return context as unknown as AudioContext;
  });
  return { shared, made };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the voice room's shared audio context", () => {
  it("is made once for all its users and closed with the last of them, whatever order they leave in", () => {
    const { shared, made } = owner();
    const mic = shared.acquire();
    const voice = shared.acquire("");
    const meter = shared.acquire();
    expect(made).toHaveLength(1);
    expect(voice.context).toBe(mic.context);
    expect(meter.context).toBe(mic.context);
    voice.release();
    mic.release();
    expect(made[0]!.closes).toBe(0);
    meter.release();
    expect(made[0]!.closes).toBe(1);
  });

  it("counts a lease given back twice once: the other users keep the context", () => {
    const { shared, made } = owner();
    const mic = shared.acquire();
    const meter = shared.acquire();
    meter.release();
    meter.release();
    expect(made[0]!.closes).toBe(0);
    mic.release();
    expect(made[0]!.closes).toBe(1);
  });

  it("never hands out a closed context: one closed with its last user, or by the browser under its users", () => {
    const { shared, made } = owner();
    shared.acquire().release();
    const rejoined = shared.acquire();
    expect(made).toHaveLength(2);
    expect(rejoined.context).toBe(made[1]);
    expect(made[1]!.state).toBe("running");

    const stale = shared.acquire();
    made[1]!.state = "closed";
    const fresh = shared.acquire();
    expect(made).toHaveLength(3);
    expect(fresh.context).toBe(made[2]);
    // The leases on the dead context do not count against the new one.
    rejoined.release();
    stale.release();
    const meter = shared.acquire();
    expect(meter.context).toBe(made[2]);
    fresh.release();
    expect(made[2]!.closes).toBe(0);
    meter.release();
    expect(made[2]!.closes).toBe(1);
  });

  it("resumes a context the browser holds suspended", () => {
    const { shared, made } = owner((context) => (context.state = "suspended"));
    shared.acquire();
    expect(made[0]!.resumes).toBe(1);
    expect(made[0]!.state).toBe("running");
  });

  it.each([
    { name: "a chosen output moves the context to it", asks: ["usb-headset"], sinks: ["usb-headset"] },
    { name: "the system's default is where a new context already plays", asks: [""], sinks: [] },
    { name: "users that play nothing leave the output as it is", asks: [undefined, "usb-headset", undefined], sinks: ["usb-headset"] },
    { name: "the same output asked again moves nothing", asks: ["usb-headset", "usb-headset"], sinks: ["usb-headset"] },
    { name: "another output chosen later moves it again, back to the default too", asks: ["usb-headset", "hdmi", ""], sinks: ["usb-headset", "hdmi", ""] },
  ])("$name", ({ asks, sinks }) => {
    const { shared, made } = owner();
    for (const sinkId of asks) shared.acquire(sinkId);
    expect(made).toHaveLength(1);
    expect(made[0]!.sinks).toEqual(sinks);
  });

  it("puts the chosen output on the new context after a close, and tries again after a move that failed", async () => {
    const { shared, made } = owner();
    shared.acquire("usb-headset").release();
    shared.acquire("usb-headset");
    expect(made[1]!.sinks).toEqual(["usb-headset"]);

    made[1]!.refuseSink = true;
    shared.acquire("hdmi");
    await settle();
    made[1]!.refuseSink = false;
    shared.acquire("hdmi");
    expect(made[1]!.sinks).toEqual(["usb-headset", "hdmi", "hdmi"]);
  });
});
