import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type PlayedRoom, RoomAudio } from "./RoomAudio";
import { type VoiceState, initialVoiceState } from "./VoiceRoom";

// A room whose state the test sets; "equal voices" is left off (jsdom has no audio engine).
function room(state: VoiceState) {
  const listeners = new Set<(s: VoiceState) => void>();
  let current = state;
  const played: PlayedRoom & { set(s: VoiceState): void } = {
    get state() {
      return current;
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    set(next) {
      current = next;
      for (const l of listeners) l(next);
    },
  };
  return played;
}

// jsdom takes only its own streams for an element's source.
const sources = new WeakMap<HTMLMediaElement, unknown>();
const srcObject = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, "srcObject");
beforeEach(() =>
  Object.defineProperty(HTMLMediaElement.prototype, "srcObject", {
    configurable: true,
    get(this: HTMLMediaElement) {
      return sources.get(this) ?? null;
    },
    set(this: HTMLMediaElement, value: unknown) {
      sources.set(this, value);
    },
  }),
);
afterEach(() => {
  vi.restoreAllMocks();
  if (srcObject) Object.defineProperty(HTMLMediaElement.prototype, "srcObject", srcObject);
});

describe("the voice room's playback", () => {
  it("plays each voice through an element of its own outside the page's tree, and lets it go when the voice leaves", () => {
    localStorage.setItem("mirevalta:audio-prefs", JSON.stringify({ equalizeVoices: false }));
    const playing = new Set<HTMLMediaElement>();
    vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(function (this: HTMLMediaElement) {
      playing.add(this);
      return Promise.resolve();
    });
    vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(function (this: HTMLMediaElement) {
      playing.delete(this);
    });
    const bruno = { getAudioTracks: () => [{}] } as unknown as MediaStream;
    const carla = { getAudioTracks: () => [{}] } as unknown as MediaStream;
    const played = room({ ...initialVoiceState(), joined: true, streams: { u2: bruno, u3: carla }, volumes: { u3: 0.5 } });
    const { container } = render(<RoomAudio room={played} />);

    // React listens to every media event of an element it draws: these are not its.
    expect(container.querySelectorAll("audio")).toHaveLength(0);
    expect(document.querySelectorAll("audio")).toHaveLength(0);
    const elements = [...playing];
    expect(elements.map((el) => sources.get(el))).toEqual([bruno, carla]);
    expect(elements.map((el) => el.volume)).toEqual([1, 0.5]);

    act(() => played.set({ ...played.state, streams: { u2: bruno } }));
    expect([...playing]).toEqual([elements[0]]);
    expect(sources.get(elements[1]!)).toBeNull();
    localStorage.clear();
  });
});
