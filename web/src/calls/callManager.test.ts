import { afterEach, describe, expect, it } from "vitest";
import { signOut } from "../auth/session";
import {
  ALREADY_IN_CALL,
  SHARE_FAILED,
  SHARE_NEEDS_VIDEO,
  directCall,
  initDirectCall,
  placeOrShare,
  setCallMicFromKey,
  toggleCallMic,
} from "./callManager";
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

describe("the end of the sign-in", () => {
  it("a sign-out from any path, also the service's, hangs the call up and releases its microphone", async () => {
    initDirectCall();
    const track = inPhase("active") as unknown as { stop: () => void; stopped?: boolean };
    track.stop = () => (track.stopped = true);
    await signOut();
    expect(directCall.state.phase).toBe("ended");
    expect(track.stopped).toBe(true);
  });
});

describe("the chat header's call buttons while a call is under way", () => {
  function fakeCall(state: Partial<ReturnType<typeof initialCallState>>, shares = true) {
    const calls: string[] = [];
    return {
      calls,
      call: {
        state: { ...initialCallState(), ...state },
        start: async (_room: string, _peer: string, _name: string, mode: string) => void calls.push(`start ${mode}`),
        startSharing: async () => (calls.push("share"), shares),
      },
    };
  }
  const withBruno = { roomId: "!dm", peerMxid: "@bruno:hs" };

  it.each([
    ["no call: a new screen call", { phase: "idle" as const }, true, ["start screen"], null],
    ["a video call with that person: the screen goes into it", { phase: "active" as const, hasVideo: true, ...withBruno }, true, ["share"], null],
    ["a refused or cancelled capture says so", { phase: "active" as const, hasVideo: true, ...withBruno }, false, ["share"], SHARE_FAILED],
    ["a voice call says why the screen cannot go", { phase: "active" as const, hasVideo: false, ...withBruno }, true, [], SHARE_NEEDS_VIDEO],
    ["a call with someone else", { phase: "active" as const, hasVideo: true, roomId: "!other", peerMxid: "@carla:hs" }, true, [], ALREADY_IN_CALL],
  ])("%s", async (_, state, shares, expected, error) => {
    const { call, calls } = fakeCall(state, shares);
    const done = placeOrShare(call as never, "!dm", "@bruno:hs", "Bruno", "screen");
    if (error) await expect(done).rejects.toThrow(error);
    else await done;
    expect(calls).toEqual(expected);
  });
});
