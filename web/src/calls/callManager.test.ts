import { afterEach, describe, expect, it } from "vitest";
import { directCall, setCallMicFromKey, toggleCallMic } from "./callManager";
import { initialCallState, type CallPhase } from "./callState";

function inPhase(phase: CallPhase) {
  const track = { enabled: true, kind: "audio" };
  const local = { getAudioTracks: () => [track], getVideoTracks: () => [], getTracks: () => [track] } as unknown as MediaStream;
  directCall.state = { ...initialCallState(), phase, local };
  return track;
}

afterEach(() => {
  directCall.state = initialCallState();
});

describe("the microphone from outside the panel", () => {
  it.each([
    ["active", true],
    ["connecting", true],
    ["outgoing", false],
    ["incoming", false],
    ["idle", false],
  ] as const)("push-to-talk in a call that is %s: %s", (phase, reaches) => {
    const track = inPhase(phase);
    expect(setCallMicFromKey(false)).toBe(reaches);
    expect(track.enabled).toBe(!reaches);
  });

  it("the tray's item toggles the microphone of an active call only", () => {
    const track = inPhase("active");
    expect(toggleCallMic()).toBe(true);
    expect(directCall.state.micOn).toBe(false);
    expect(track.enabled).toBe(false);
    toggleCallMic();
    expect(directCall.state.micOn).toBe(true);
    inPhase("connecting");
    expect(toggleCallMic()).toBe(false);
  });
});
