import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CONNECT_LIMIT_MS, ENDED_LINGER_MS, INVITE_LIFETIME_MS, TEXTS, type CallDeps, type CallSignalIn } from "./callState";
import { UnsentMessageError } from "../matrix/session";
import { DirectCall } from "./DirectCall";
import { callStatusText } from "./callText";

const ROOM = "!dm:mirevalta.test";
const ME = "@ana:mirevalta.test";
const PEER = "@bruno:mirevalta.test";
const AUDIO_SDP = "v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n";
const VIDEO_SDP = `${AUDIO_SDP}m=video 9 UDP/TLS/RTP/SAVPF 96\r\n`;

class FakeTrack {
  enabled = true;
  stopped = false;
  contentHint = "";
  private listeners: Array<() => void> = [];
  constructor(readonly kind: "audio" | "video") {}
  stop() {
    this.stopped = true;
  }
  addEventListener(_type: string, listener: () => void) {
    this.listeners.push(listener);
  }
  endFromOutside() {
    this.stopped = true;
    for (const l of this.listeners) l();
  }
}

class FakeStream {
  constructor(private tracks: FakeTrack[]) {}
  getTracks() {
    return [...this.tracks];
  }
  getAudioTracks() {
    return this.tracks.filter((t) => t.kind === "audio");
  }
  getVideoTracks() {
    return this.tracks.filter((t) => t.kind === "video");
  }
  addTrack(track: FakeTrack) {
    if (!this.tracks.includes(track)) this.tracks.push(track);
  }
  removeTrack(track: FakeTrack) {
    this.tracks = this.tracks.filter((t) => t !== track);
  }
}

class FakeSender {
  params: { encodings: Array<Record<string, unknown>>; degradationPreference?: string } = { encodings: [{}] };
  constructor(public track: FakeTrack | null) {}
  getParameters() {
    return structuredClone(this.params);
  }
  async setParameters(p: FakeSender["params"]) {
    this.params = p;
  }
  async replaceTrack(track: FakeTrack | null) {
    this.track = track;
  }
}

class FakePeer {
  senders: FakeSender[] = [];
  localDescription: { type: string; sdp: string } | null = null;
  remoteDescription: { type: string; sdp: string } | null = null;
  applied: unknown[] = [];
  closed = false;
  connectionState = "new";
  failRemote = false;
  onicecandidate: ((e: { candidate: unknown }) => void) | null = null;
  ontrack: ((e: { track: FakeTrack; streams: FakeStream[] }) => void) | null = null;
  onconnectionstatechange: (() => void) | null = null;
  constructor(readonly config: RTCConfiguration) {}
  addTrack(track: FakeTrack) {
    this.senders.push(new FakeSender(track));
  }
  getSenders() {
    return this.senders;
  }
  async createOffer() {
    return { type: "offer", sdp: this.senders.some((s) => s.track?.kind === "video") ? VIDEO_SDP : AUDIO_SDP };
  }
  async createAnswer() {
    return { type: "answer", sdp: AUDIO_SDP };
  }
  async setLocalDescription(d: { type: string; sdp: string }) {
    this.localDescription = d;
  }
  async setRemoteDescription(d: { type: string; sdp: string }) {
    if (this.failRemote) throw new Error("sdp ruim");
    this.remoteDescription = d;
  }
  async addIceCandidate(c: unknown) {
    if (!this.remoteDescription) throw new Error("cedo demais");
    this.applied.push(c);
  }
  close() {
    this.closed = true;
  }
  connect(state: string) {
    this.connectionState = state;
    this.onconnectionstatechange?.();
  }
}

function setup() {
  const sent: Array<{ type: string; content: Record<string, unknown> }> = [];
  const tracks: FakeTrack[] = [];
  const peers: FakePeer[] = [];
  const power: Array<[boolean, number]> = [];
  const notified: string[] = [];
  const opened = (kinds: Array<"audio" | "video">) => {
    const made = kinds.map((k) => new FakeTrack(k));
    tracks.push(...made);
    return new FakeStream(made);
  };
  const deps = {
    send: vi.fn(async (_room: string, type: string, content: Record<string, unknown>) => {
      sent.push({ type, content });
      return {};
    }),
    ownUserId: () => ME,
    ownDeviceId: () => "DEVA",
    memberName: () => "Bruno",
    iceServers: async () => [{ urls: ["stun:127.0.0.1:3478"] }],
    openMicrophone: vi.fn(async () => opened(["audio"])),
    openCamera: vi.fn(async () => opened(["video"])),
    captureScreen: vi.fn(async () => opened(["video", "audio"])),
    mix: vi.fn(() => {
      const track = new FakeTrack("audio");
      tracks.push(track);
      return { track, stop: () => track.stop() };
    }),
    newStream: (t: FakeTrack[]) => new FakeStream([...t]),
    createPeer: (config: RTCConfiguration) => {
      const pc = new FakePeer(config);
      peers.push(pc);
      return pc;
    },
    notify: (title: string, body: string) => notified.push(`${title}|${body}`),
    power: (awake: boolean, boost: number) => power.push([awake, boost]),
    micBitrate: () => 64000,
  };
  const call = new DirectCall(deps as unknown as CallDeps);
  const last = (type: string) => [...sent].reverse().find((s) => s.type === type)?.content;
  const signal = (type: string, content: Record<string, unknown>, extra: Partial<CallSignalIn> = {}) =>
    call.onSignal({ type, roomId: ROOM, sender: PEER, content, ts: Date.now(), ...extra });
  const invite = (callId = "cpeer1", sdp = AUDIO_SDP, extra: Record<string, unknown> = {}, ts = Date.now()) =>
    signal("m.call.invite", { call_id: callId, version: "1", lifetime: INVITE_LIFETIME_MS, offer: { type: "offer", sdp }, invitee: ME, ...extra }, { ts });
  return { call, deps, sent, tracks, peers, power, notified, last, signal, invite };
}

type Env = ReturnType<typeof setup>;

async function placed(env: Env, mode: "voice" | "video" | "screen" = "voice") {
  await env.call.start(ROOM, PEER, "Bruno", mode);
  return env.call.state.callId!;
}

async function answered(env: Env) {
  const callId = await placed(env);
  env.signal("m.call.answer", { call_id: callId, version: "1", answer: { type: "answer", sdp: AUDIO_SDP } });
  await vi.advanceTimersByTimeAsync(0);
  env.peers[0]!.connect("connected");
  return callId;
}

// A refused send fails with the chat's own text (the SDK keeps a copy to send again): not the call's words.
function refuse(env: Env, refusedType: string) {
  const sendAll = env.deps.send.getMockImplementation()!;
  env.deps.send.mockImplementation(async (room, type, content) => {
    if (type === refusedType) throw new UnsentMessageError("~local", new Error("403"));
    return sendAll(room, type, content);
  });
}

const allReleased = (env: Env) => env.tracks.every((t) => t.stopped);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2026-12-16T12:00:00Z"));
});
afterEach(() => {
  vi.useRealTimers();
});

describe("the call's course", () => {
  it("places a call: invite with the offer, then answer, connection, and the peer's hang-up", async () => {
    const env = setup();
    const callId = await placed(env);
    expect(callId).toMatch(/^c[0-9a-z]+[0-9a-z]{6}$/);
    expect(env.call.state).toMatchObject({ phase: "outgoing", peerName: "Bruno", hasVideo: false });
    expect(env.last("m.call.invite")).toEqual({
      call_id: callId,
      version: "1",
      lifetime: 45000,
      party_id: "DEVA",
      invitee: PEER,
      capabilities: { "m.call.transferee": false },
      offer: { type: "offer", sdp: AUDIO_SDP },
      "org.matrix.msc3077.sdp_stream_metadata": { [env.call.state.local!.id]: { purpose: "m.usermedia" } },
    });
    expect(env.peers[0]!.config).toMatchObject({ bundlePolicy: "max-bundle", iceCandidatePoolSize: 4 });
    expect(env.peers[0]!.senders[0]!.params.encodings[0]).toMatchObject({ maxBitrate: 64000 });

    env.signal("m.call.answer", { call_id: callId, version: "1", answer: { type: "answer", sdp: AUDIO_SDP } });
    await vi.advanceTimersByTimeAsync(0);
    expect(env.call.state.phase).toBe("connecting");
    env.peers[0]!.connect("connected");
    expect(env.call.state).toMatchObject({ phase: "active", connectedAt: Date.now() });
    // Connected calls do not time out.
    await vi.advanceTimersByTimeAsync(INVITE_LIFETIME_MS + 1000);
    expect(env.call.state.phase).toBe("active");

    env.signal("m.call.hangup", { call_id: callId, version: "1" });
    expect(env.call.state).toMatchObject({ phase: "ended", endReason: TEXTS.ended, local: null });
    expect(env.sent.filter((s) => s.type === "m.call.hangup")).toEqual([]);
    expect(allReleased(env) && env.peers[0]!.closed).toBe(true);
    await vi.advanceTimersByTimeAsync(ENDED_LINGER_MS);
    expect(env.call.state.phase).toBe("idle");
  });

  it("a screen call says so in its invite, and arrives as a screen share, not as a video call", async () => {
    const caller = setup();
    await placed(caller, "screen");
    const metadata = caller.last("m.call.invite")!["org.matrix.msc3077.sdp_stream_metadata"];
    expect(Object.values(metadata as object)).toEqual([{ purpose: "m.screenshare" }]);

    const callee = setup();
    callee.invite("cscreen", VIDEO_SDP, { "org.matrix.msc3077.sdp_stream_metadata": metadata });
    expect(callee.call.state).toMatchObject({ phase: "incoming", mode: "screen", hasVideo: true });
    expect(callStatusText(callee.call.state, Date.now(), "native")).toBe("Transmissão de tela recebida");
    // A camera call stays a video call.
    const camera = setup();
    camera.invite("ccam", VIDEO_SDP, { "org.matrix.msc3077.sdp_stream_metadata": { s1: { purpose: "m.usermedia" } } });
    expect(callStatusText(camera.call.state, Date.now(), "native")).toBe("Chamada de vídeo recebida");
  });

  it("answers a ringing call and hangs up from this side", async () => {
    const env = setup();
    env.invite("cpeer1", VIDEO_SDP);
    expect(env.call.state).toMatchObject({ phase: "incoming", peerMxid: PEER, peerName: "Bruno", hasVideo: true });
    expect(env.notified).toEqual(["Chamada no Mirevalta|Bruno está ligando"]);
    // Candidates that come before answering wait for the remote description.
    env.signal("m.call.candidates", {
      call_id: "cpeer1",
      candidates: [
        { candidate: "candidate:1 1 udp 1 10.0.0.1 5000 typ host", sdpMid: "0", sdpMLineIndex: 0 },
        { candidate: "candidate:2", sdpMid: null, sdpMLineIndex: null },
        { candidate: 7, sdpMid: "0" },
      ],
    });
    await env.call.accept();
    const pc = env.peers[0]!;
    expect(env.call.state).toMatchObject({ phase: "connecting", mode: "voice", hasVideo: true });
    expect(pc.applied).toEqual([{ candidate: "candidate:1 1 udp 1 10.0.0.1 5000 typ host", sdpMid: "0", sdpMLineIndex: 0 }]);
    expect(env.last("m.call.answer")).toEqual({ call_id: "cpeer1", version: "1", answer: { type: "answer", sdp: AUDIO_SDP } });
    // Answered without video: no camera goes out.
    expect(env.deps.openCamera).not.toHaveBeenCalled();
    expect(await env.call.startSharing()).toBe(false);

    pc.onicecandidate?.({ candidate: { candidate: "candidate:9", sdpMid: "0", sdpMLineIndex: 0 } });
    expect(env.last("m.call.candidates")).toEqual({
      call_id: "cpeer1",
      version: "1",
      candidates: [{ candidate: "candidate:9", sdpMid: "0", sdpMLineIndex: 0 }],
    });
    pc.connect("connected");
    env.call.hangup();
    expect(env.call.state.endReason).toBe(TEXTS.ended);
    expect(env.last("m.call.hangup")).toEqual({ call_id: "cpeer1", version: "1" });
    expect(allReleased(env)).toBe(true);
  });

  it.each([
    {
      name: "nobody answers: invite_timeout after the invite's lifetime",
      run: async (env: Env) => {
        await placed(env);
        await vi.advanceTimersByTimeAsync(INVITE_LIFETIME_MS - 1);
        expect(env.call.state.phase).toBe("outgoing");
        await vi.advanceTimersByTimeAsync(1);
      },
      text: TEXTS.noAnswer,
      hangup: { reason: "invite_timeout" },
    },
    {
      name: "the peer declines (his hang-up says user_busy)",
      run: async (env: Env) => {
        const callId = await placed(env);
        env.signal("m.call.hangup", { call_id: callId, version: "1", reason: "user_busy" });
      },
      text: TEXTS.busyOrDeclined,
      hangup: null,
    },
    {
      name: "the peer's connection failed",
      run: async (env: Env) => {
        const callId = await answered(env);
        env.signal("m.call.hangup", { call_id: callId, version: "1", reason: "ice_failed" });
      },
      text: TEXTS.connectionFailed,
      hangup: null,
    },
    {
      name: "the peer rejects",
      run: async (env: Env) => {
        const callId = await placed(env);
        env.signal("m.call.reject", { call_id: callId, version: "1" });
      },
      text: TEXTS.ended,
      hangup: null,
    },
    {
      name: "this side declines a ringing call",
      run: async (env: Env) => {
        env.invite();
        env.call.decline();
      },
      text: TEXTS.declined,
      hangup: { reason: "user_busy" },
    },
    {
      name: "a ringing call nobody answers is missed, without a hang-up",
      run: async (env: Env) => {
        env.invite();
        await vi.advanceTimersByTimeAsync(INVITE_LIFETIME_MS);
      },
      text: TEXTS.missed,
      hangup: null,
    },
    {
      name: "the connection fails",
      run: async (env: Env) => {
        await answered(env);
        env.peers[0]!.connect("failed");
      },
      text: TEXTS.connectionFailed,
      hangup: { reason: "ice_failed" },
    },
    {
      name: "an answered call whose connection never comes up (no relay reaches the peer)",
      run: async (env: Env) => {
        const callId = await placed(env);
        env.signal("m.call.answer", { call_id: callId, answer: { sdp: AUDIO_SDP } });
        await vi.advanceTimersByTimeAsync(CONNECT_LIMIT_MS - 1);
        expect(env.call.state.phase).toBe("connecting");
        await vi.advanceTimersByTimeAsync(1);
      },
      text: TEXTS.connectionFailed,
      hangup: { reason: "ice_failed" },
    },
    {
      name: "this side answered but the connection never comes up",
      run: async (env: Env) => {
        env.invite();
        await env.call.accept();
        await vi.advanceTimersByTimeAsync(CONNECT_LIMIT_MS);
      },
      text: TEXTS.connectionFailed,
      hangup: { reason: "ice_failed" },
    },
    {
      name: "the answer cannot be applied",
      run: async (env: Env) => {
        const callId = await placed(env);
        env.peers[0]!.failRemote = true;
        env.signal("m.call.answer", { call_id: callId, answer: { type: "answer", sdp: "x" } });
        await vi.advanceTimersByTimeAsync(0);
      },
      text: TEXTS.connectFailed,
      hangup: {},
    },
    {
      name: "the microphone is refused while placing",
      run: async (env: Env) => {
        env.deps.openMicrophone.mockRejectedValueOnce(new Error("Permission denied"));
        await placed(env);
      },
      text: "Permission denied",
      hangup: {},
    },
    {
      name: "the homeserver refuses the invite",
      run: async (env: Env) => {
        refuse(env, "m.call.invite");
        await placed(env);
      },
      text: TEXTS.startFailed,
      hangup: {},
    },
    {
      name: "the homeserver refuses the answer",
      run: async (env: Env) => {
        refuse(env, "m.call.answer");
        env.invite();
        await env.call.accept();
      },
      text: TEXTS.answerFailed,
      hangup: {},
    },
  ])("$name", async ({ run, text, hangup }) => {
    const env = setup();
    await run(env);
    expect(env.call.state).toMatchObject({ phase: "ended", endReason: text });
    const sentHangup = env.last("m.call.hangup") ?? null;
    if (hangup === null) expect(sentHangup).toBeNull();
    else expect(sentHangup).toEqual({ call_id: expect.any(String), version: "1", ...hangup });
    expect(allReleased(env)).toBe(true);
    await vi.advanceTimersByTimeAsync(ENDED_LINGER_MS);
    expect(env.call.state.phase).toBe("idle");
  });
});

describe("one call at a time", () => {
  it("refuses a second invite with user_busy while the first call goes on", async () => {
    const env = setup();
    await answered(env);
    env.invite("cother");
    expect(env.last("m.call.hangup")).toEqual({ call_id: "cother", version: "1", reason: "user_busy" });
    expect(env.call.state.phase).toBe("active");
    await env.call.start(ROOM, PEER, "Bruno", "video");
    expect(env.peers).toHaveLength(1);
  });

  it("glare: an invite crossing this side's own invite is refused, and this call waits for its answer", async () => {
    const env = setup();
    const mine = await placed(env);
    env.invite("ctheirs");
    expect(env.last("m.call.hangup")).toEqual({ call_id: "ctheirs", version: "1", reason: "user_busy" });
    expect(env.call.state).toMatchObject({ phase: "outgoing", callId: mine });
    // The other side's refusal of this call ends it as busy.
    env.signal("m.call.hangup", { call_id: mine, reason: "user_busy" });
    expect(env.call.state.endReason).toBe(TEXTS.busyOrDeclined);
  });

  it("hanging up while the microphone is still opening releases it when it arrives", async () => {
    const env = setup();
    let give: (s: FakeStream) => void = () => {};
    env.deps.openMicrophone.mockImplementationOnce(() => new Promise((r) => (give = r)));
    const starting = env.call.start(ROOM, PEER, "Bruno", "video");
    env.call.hangup();
    const late = new FakeTrack("audio");
    give(new FakeStream([late]));
    await starting;
    expect(late.stopped).toBe(true);
    expect(env.deps.openCamera).not.toHaveBeenCalled();
    expect(env.sent.map((s) => s.type)).toEqual(["m.call.hangup"]);
  });
});

describe("invites that do not ring", () => {
  it.each([
    ["older than its lifetime", () => ({ ts: Date.now() - INVITE_LIFETIME_MS - 1 })],
    ["without an offer", () => ({ content: { offer: {} } })],
    ["for someone else", () => ({ content: { invitee: "@carla:mirevalta.test" } })],
    ["without a call id", () => ({ content: { call_id: 5 } })],
  ])("%s", (_name, change) => {
    const env = setup();
    const { ts, content } = { ts: Date.now(), content: {}, ...change() } as { ts: number; content: Record<string, unknown> };
    env.invite("cpeer1", AUDIO_SDP, content, ts);
    expect(env.call.state.phase).toBe("idle");
    expect(env.sent).toEqual([]);
  });

  it("an invite without a lifetime rings until 45 s after its timestamp", async () => {
    const env = setup();
    env.signal("m.call.invite", { call_id: "c1", offer: { sdp: AUDIO_SDP } }, { ts: Date.now() - 40000 });
    await vi.advanceTimersByTimeAsync(4999);
    expect(env.call.state.phase).toBe("incoming");
    await vi.advanceTimersByTimeAsync(1);
    expect(env.call.state.endReason).toBe(TEXTS.missed);
  });

  it("signals from someone other than the peer do not touch the call", async () => {
    const env = setup();
    const callId = await placed(env);
    env.signal("m.call.hangup", { call_id: callId }, { sender: "@carla:mirevalta.test" });
    expect(env.call.state.phase).toBe("outgoing");
  });
});

describe("microphone, sharing and power", () => {
  it("switches the microphone on every audio track", async () => {
    const env = setup();
    await answered(env);
    env.call.setMic(false);
    expect(env.call.state.micOn).toBe(false);
    expect(env.call.state.local!.getAudioTracks().every((t) => !t.enabled)).toBe(true);
  });

  it("a voice call has nothing to share the screen on", async () => {
    const env = setup();
    await answered(env);
    expect(await env.call.startSharing()).toBe(false);
  });

  it("a video call shares the screen in place of the camera and puts the camera back", async () => {
    const env = setup();
    const callId = await placed(env, "video");
    env.signal("m.call.answer", { call_id: callId, answer: { sdp: AUDIO_SDP } });
    await vi.advanceTimersByTimeAsync(0);
    env.peers[0]!.connect("connected");
    const video = env.peers[0]!.senders.find((s) => s.track?.kind === "video")!;
    const camera = video.track!;
    expect(camera.contentHint).toBe("motion");
    expect(video.params).toMatchObject({ encodings: [{ maxBitrate: 3000000 }], degradationPreference: "balanced" });

    expect(await env.call.startSharing()).toBe(true);
    expect(video.track).not.toBe(camera);
    expect(env.call.state.sharing).toBe(true);
    // What the user sees of himself is what goes out.
    expect(env.call.state.local!.getVideoTracks()).toEqual([video.track]);
    expect(video.params).toMatchObject({ encodings: [{ maxBitrate: 8000000 }], degradationPreference: "maintain-framerate" });
    // The screen's sound is mixed with the microphone into the audio sender.
    const audio = env.peers[0]!.senders.find((s) => s.track?.kind === "audio")!;
    expect(audio.track).toBe(env.deps.mix.mock.results[0]!.value.track);
    expect(env.power.at(-1)).toEqual([true, 2]);

    // The user stops the capture from outside.
    (video.track as unknown as FakeTrack).endFromOutside();
    expect(video.track).toBe(camera);
    expect(env.call.state.sharing).toBe(false);
    expect(env.call.state.local!.getVideoTracks()).toEqual([camera]);
    expect(env.power.at(-1)).toEqual([true, 1]);
    env.call.hangup();
    expect(allReleased(env)).toBe(true);
    expect(env.power.at(-1)).toEqual([false, 0]);
  });

  it("a call placed to show the screen can share again after stopping, with no camera to put back", async () => {
    const env = setup();
    await placed(env, "screen");
    expect(env.call.state).toMatchObject({ sharing: true, hasVideo: true });
    env.call.stopSharing();
    expect(env.call.state.sharing).toBe(false);
    expect(env.call.state.local!.getVideoTracks()).toEqual([]);
    expect(env.deps.openCamera).not.toHaveBeenCalled();
    expect(await env.call.startSharing()).toBe(true);
    expect(env.call.state.local!.getVideoTracks()).toHaveLength(1);
  });

  it("a screen capture that cannot go out is stopped at once", async () => {
    const env = setup();
    const callId = await placed(env, "video");
    env.signal("m.call.answer", { call_id: callId, answer: { sdp: AUDIO_SDP } });
    await vi.advanceTimersByTimeAsync(0);
    const video = env.peers[0]!.senders.find((s) => s.track?.kind === "video")!;
    video.replaceTrack = async () => {
      throw new Error("recusado");
    };
    const before = env.tracks.length;
    expect(await env.call.startSharing()).toBe(false);
    expect(env.tracks.slice(before).every((t) => t.stopped)).toBe(true);
    expect(env.call.state.sharing).toBe(false);
  });

  it("keeps the machine awake from placing to the end", async () => {
    const env = setup();
    await placed(env);
    expect(env.power.at(-1)).toEqual([true, 0]);
    env.call.hangup();
    expect(env.power.at(-1)).toEqual([false, 0]);
  });
});
