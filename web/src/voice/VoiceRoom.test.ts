import { beforeEach, describe, expect, it, vi } from "vitest";
import { STORED_KEYS } from "../prefs/storage";
import type { MonitorInfo } from "../shell/commands";
import { FakeVisibility } from "../test/fakeVisibility";
import { FakePublication, FakeRoom, FakeTrack, participant } from "./fakeRoom";
import { RoomEvents, VideoQuality } from "./sdk";
import type { LevelMeters } from "./levelMeters";
import { ACTIVE_LEVEL } from "./speakerProbe";
import { LISTEN_ONLY, MIC_REBUILT, ROOM_DROPPED, type VoiceDeps, VoiceRoom } from "./VoiceRoom";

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

interface Harness {
  engine: VoiceRoom;
  rooms: FakeRoom[];
  log: string[];
  deps: VoiceDeps;
}

function harness(overrides: Partial<VoiceDeps> = {}): Harness {
  const rooms: FakeRoom[] = [];
  const log: string[] = [];
  const deps: VoiceDeps = {
    createRoom: () => {
      const room = new FakeRoom();
      rooms.push(room);
      return room;
    },
    request: vi.fn(async (path: string, options?: { method?: string; body?: unknown }) => {
      log.push(`${options?.method ?? "GET"} ${path} ${JSON.stringify(options?.body ?? null)}`);
      if (path.endsWith("/voice/token")) return { url: "wss://media.test", token: "tok" };
      if (path.endsWith("/voice/stream") && options?.method === "POST") return { url: "http://127.0.0.1:8787/whip/1", streamKey: "sk" };
      return {};
    }) as unknown as VoiceDeps["request"],
    realtimeStart: () => log.push("realtime start"),
    realtimeSend: (m) => log.push(`send ${m.type}`),
    openMicrophone: vi.fn(async () => ({
      stream: new FakeMediaStream([new FakeTrack("audio").mediaStreamTrack]) as unknown as MediaStream,
      onLevel: () => () => {},
    })),
    playSound: (name) => log.push(`sound ${name}`),
    captureDisplay: vi.fn(async () => {
      throw new DOMException("cancelado", "NotAllowedError");
    }),
    ensureEngine: vi.fn(async () => {}),
    startNativeStream: vi.fn(async () => "h264_nvenc"),
    stopNativeStream: vi.fn(async () => {
      log.push("native stop");
    }),
    setClipHotkey: (on) => log.push(`clip key ${on}`),
    toast: vi.fn(() => 0) as unknown as VoiceDeps["toast"],
    levelMeters: { meter: () => ({ level: () => 0, close: () => {} }) },
    visibility: new FakeVisibility(),
    ...overrides,
  };
  return { engine: new VoiceRoom(deps), rooms, log, deps };
}

const monitor: MonitorInfo = { index: 0, name: "Tela 1 (HDMI-1)", width: 1920, height: 1080, primary: true };

beforeEach(() => vi.useRealTimers());

describe("joining and leaving", () => {
  it("asks for a token, connects without auto-subscription, publishes the microphone and adopts who is there", async () => {
    const room = new FakeRoom();
    const h = harness({ createRoom: () => room });
    const micPub = new FakePublication("A1", "audio", "microphone", true);
    const screenPub = new FakePublication("V1", "video", "unknown");
    const ownScreen = new FakePublication("V2", "video", "unknown");
    room.remoteParticipants.set("u2", participant("u2", "bruno", [micPub]));
    room.remoteParticipants.set("u2:screen", participant("u2:screen", "bruno", [screenPub]));
    room.remoteParticipants.set("me:screen", participant("me:screen", "eu", [ownScreen]));
    await h.engine.join("s1", "me", "c9");

    expect(room.connected).toEqual({ url: "wss://media.test", token: "tok", options: { autoSubscribe: false } });
    expect(room.published[0]?.options).toMatchObject({ source: "microphone", name: "mic", dtx: true, red: true, audioPreset: { maxBitrate: 64000 } });
    expect(h.log).toEqual([`POST /squads/s1/voice/token {"channelId":"c9"}`, "realtime start", "send ptt.join", "sound voice_join"]);
    const s = h.engine.state;
    expect(s).toMatchObject({ joined: true, joining: false, micOn: true, squadId: "s1", channelId: "c9", error: null });
    expect(s.peers).toEqual([{ id: "u2", username: "bruno" }]);
    expect(s.muted).toEqual({ u2: true });
    expect(s.remoteSharing).toEqual({ u2: true });
    expect([micPub.subscribed, screenPub.subscribed, screenPub.quality]).toEqual([true, true, VideoQuality.LOW]);
    expect(ownScreen.subscribed).toBeNull();
  });

  it("asks for the voices already in the room once connected, before its own microphone is published", async () => {
    const room = new FakeRoom();
    const micPub = new FakePublication("A1", "audio", "microphone", true);
    const screenPub = new FakePublication("V1", "video", "unknown");
    room.remoteParticipants.set("u2", participant("u2", "bruno", [micPub]));
    room.remoteParticipants.set("u2:screen", participant("u2:screen", "bruno", [screenPub]));
    let opened: () => void = () => {};
    const micGate = new Promise<void>((r) => (opened = r));
    const h = harness({
      createRoom: () => room,
      openMicrophone: vi.fn(async () => {
        await micGate;
        return { stream: new FakeMediaStream([new FakeTrack("audio").mediaStreamTrack]) as unknown as MediaStream, onLevel: () => () => {} };
      }),
    });
    const joining = h.engine.join("s1", "me");
    await vi.waitFor(() => expect(room.connected).not.toBeNull());
    await vi.waitFor(() => expect(micPub.subscribed).toBe(true));
    // Only the voice: a share waits for its own turn, and who is there joins the state with the room.
    expect([screenPub.subscribed, room.published.length, h.engine.state.peers]).toEqual([null, 0, []]);
    opened();
    await joining;
    expect(h.engine.state).toMatchObject({ joined: true, peers: [{ id: "u2", username: "bruno" }] });
    expect(room.published).toHaveLength(1);
  });

  it("a join while joined leaves first: leave sound and ptt.leave before the new join", async () => {
    const h = harness();
    await h.engine.join("s1", "me");
    h.log.length = 0;
    await h.engine.join("s2", "me");
    expect(h.log).toEqual(["sound voice_leave", "send ptt.leave", `POST /squads/s2/voice/token {}`, "realtime start", "send ptt.join", "sound voice_join"]);
    expect(h.rooms[0]?.disconnected).toBe(true);
  });

  it("with push-to-talk the user joins muted; the studio quality publishes without DTX", async () => {
    localStorage.setItem(STORED_KEYS.desktopPrefs, JSON.stringify({ pttEnabled: true }));
    localStorage.setItem(STORED_KEYS.audioPrefs, JSON.stringify({ voiceQuality: "estudio" }));
    const h = harness();
    await h.engine.join("s1", "me");
    expect(h.engine.state.micOn).toBe(false);
    expect(h.engine.micPub && (h.engine.micPub as FakePublication).muteCalls).toEqual(["mute"]);
    expect(h.rooms[0]?.published[0]?.options).toMatchObject({ dtx: false, audioPreset: { maxBitrate: 96000 } });
    h.log.length = 0;
    h.engine.setMic(true, true);
    h.engine.setMic(false, true);
    expect(h.log).toEqual([]);
  });

  it("without a microphone the user listens only and the microphone operations do nothing", async () => {
    const h = harness({ openMicrophone: vi.fn(async () => Promise.reject(new DOMException("no", "NotFoundError"))) });
    await h.engine.join("s1", "me");
    expect(h.engine.state).toMatchObject({ joined: true, micOn: false, error: LISTEN_ONLY });
    h.engine.setMic(true);
    expect(h.engine.state.micOn).toBe(false);
  });

  it("a microphone whose publishing fails is released: the user listens only with no track left open", async () => {
    const track = new FakeTrack("audio");
    const room = new FakeRoom();
    room.localParticipant.publishTrack = async () => Promise.reject(new Error("publish failed"));
    const h = harness({
      createRoom: () => room,
      openMicrophone: vi.fn(async () => ({ stream: new FakeMediaStream([track.mediaStreamTrack]) as unknown as MediaStream, onLevel: () => () => {} })),
    });
    await h.engine.join("s1", "me");
    expect(h.engine.state).toMatchObject({ joined: true, micOn: false, error: LISTEN_ONLY });
    expect(track.stopped).toBe(true);
  });

  it("opens the microphone while the room connects, and releases it however the join ends before publishing", async () => {
    const ends: [string, (h: Harness, room: FakeRoom) => Promise<void>][] = [
      ["the connection fails", async (_h, room) => void (room.failConnect = true)],
      ["the user leaves while it connects", async (h) => h.engine.leave()],
      ["the token is refused", async () => {}],
    ];
    for (const [name, end] of ends) {
      const track = new FakeTrack("audio");
      const room = new FakeRoom();
      let connect: () => void = () => {};
      room.connectGate = new Promise<void>((r) => (connect = r));
      const refused = name === "the token is refused";
      const h = harness({
        createRoom: () => room,
        openMicrophone: vi.fn(async () => ({ stream: new FakeMediaStream([track.mediaStreamTrack]) as unknown as MediaStream, onLevel: () => () => {} })),
        ...(refused ? { request: vi.fn(async () => Promise.reject(new Error("Sem permissão para esta sala."))) as unknown as VoiceDeps["request"] } : {}),
      });
      const joining = h.engine.join("s1", "me");
      await vi.waitFor(() => expect(h.deps.openMicrophone).toHaveBeenCalled());
      expect(room.connected, name).toBeNull();
      await end(h, room);
      connect();
      await joining;
      await vi.waitFor(() => expect(track.stopped, name).toBe(true));
      expect(room.published, name).toEqual([]);
    }
  });

  it("a failed token request returns to idle with the service's text", async () => {
    const h = harness({ request: vi.fn(async () => Promise.reject(new Error("Sem permissão para esta sala."))) as unknown as VoiceDeps["request"] });
    await h.engine.join("s1", "me");
    expect(h.engine.state).toMatchObject({ joined: false, joining: false, squadId: null, error: "Sem permissão para esta sala." });
  });

  it("while the media room still loads, the token and the microphone are on their way; a leave ends the join and a newer join wins", async () => {
    let release: () => void = () => {};
    const loaded = new Promise<void>((r) => (release = r));
    const rooms: FakeRoom[] = [];
    const mics: FakeTrack[] = [];
    const h = harness({
      createRoom: async () => {
        await loaded;
        const room = new FakeRoom();
        rooms.push(room);
        return room;
      },
      openMicrophone: vi.fn(async () => {
        const track = new FakeTrack("audio");
        mics.push(track);
        return { stream: new FakeMediaStream([track.mediaStreamTrack]) as unknown as MediaStream, onLevel: () => () => {} };
      }),
    });
    const first = h.engine.join("s1", "me");
    expect(h.log.filter((l) => l.startsWith("POST"))).toEqual(['POST /squads/s1/voice/token {}']);
    expect(h.deps.openMicrophone).toHaveBeenCalledTimes(1);
    await h.engine.leave();
    const second = h.engine.join("s2", "me");
    release();
    await Promise.all([first, second]);
    expect(rooms.map((r) => r.connected !== null)).toEqual([false, true]);
    expect(h.engine.state).toMatchObject({ joined: true, squadId: "s2" });
    // The left join's microphone is let go; the newer one's is published.
    await vi.waitFor(() => expect(mics.map((t) => t.stopped)).toEqual([true, false]));
    expect(rooms[1]?.published).toHaveLength(1);
  });

  it("a media room that cannot load returns to idle with the join's text and lets the microphone go", async () => {
    const track = new FakeTrack("audio");
    const h = harness({
      createRoom: () => Promise.reject(new TypeError("")),
      openMicrophone: vi.fn(async () => ({ stream: new FakeMediaStream([track.mediaStreamTrack]) as unknown as MediaStream, onLevel: () => () => {} })),
    });
    await h.engine.join("s1", "me");
    expect(h.engine.state).toMatchObject({ joined: false, joining: false, error: "Não foi possível entrar na sala." });
    await vi.waitFor(() => expect(track.stopped).toBe(true));
  });

  it("a dropped connection tears down with its text, no sound, and ptt.leave", async () => {
    const h = harness();
    await h.engine.join("s1", "me");
    h.log.length = 0;
    h.rooms[0]?.emit(RoomEvents.Disconnected);
    await vi.waitFor(() => expect(h.engine.state.error).toBe(ROOM_DROPPED));
    expect(h.engine.state.joined).toBe(false);
    expect(h.log).toEqual(["send ptt.leave"]);
  });
});

describe("microphone and deafening", () => {
  it("deafening with the microphone off, then undeafening, keeps it off", async () => {
    const h = harness();
    await h.engine.join("s1", "me");
    h.log.length = 0;
    h.engine.setMic(false);
    h.engine.setDeafened(true);
    h.engine.setDeafened(false);
    expect(h.engine.state.micOn).toBe(false);
    expect(h.log).toEqual(["sound mute", "sound deafen", "sound undeafen"]);
    h.engine.setMic(true);
    h.engine.setDeafened(true);
    expect(h.engine.state.micOn).toBe(false);
    h.engine.setDeafened(false);
    expect(h.engine.state.micOn).toBe(true);
  });
});

describe("room events", () => {
  it("members come and go; a Divod participant is a stream, not a peer", async () => {
    const h = harness();
    await h.engine.join("s1", "me");
    const room = h.rooms[0]!;
    h.log.length = 0;
    const bruno = participant("u2", "bruno");
    const brunoScreen = participant("u2:screen");
    room.emit(RoomEvents.ParticipantConnected, bruno);
    room.emit(RoomEvents.ParticipantConnected, brunoScreen);
    const video = new FakePublication("V", "video", "camera");
    room.emit(RoomEvents.TrackPublished, video, brunoScreen);
    const track = new FakeTrack("video");
    room.emit(RoomEvents.TrackSubscribed, track, video, brunoScreen);
    expect(h.engine.state.peers).toEqual([{ id: "u2", username: "bruno" }]);
    expect(Object.keys(h.engine.state.screens)).toEqual(["u2"]);
    room.emit(RoomEvents.ParticipantDisconnected, brunoScreen);
    expect(h.engine.state.remoteSharing).toEqual({});
    room.emit(RoomEvents.ParticipantDisconnected, bruno);
    expect(h.engine.state.peers).toEqual([]);
    expect(h.log).toEqual(["sound peer_join", "sound stream_start", "sound peer_leave"]);
  });

  it("takes reactions only on their topic, from a known sender, of at most 8 code units; keeps the newest 8", async () => {
    const h = harness();
    await h.engine.join("s1", "me");
    const room = h.rooms[0]!;
    const bruno = participant("u2", "bruno");
    const send = (value: unknown, from: typeof bruno | null = bruno, topic = "react") =>
      room.emit(RoomEvents.DataReceived, new TextEncoder().encode(JSON.stringify(value)), from ?? undefined, 0, topic);
    send({ kind: "react", emoji: "123456789" });
    send({ kind: "react", emoji: "🔥" }, null);
    send({ kind: "react", emoji: "🔥" }, bruno, "chat");
    send({ kind: "other", emoji: "🔥" });
    expect(h.engine.state.reactions).toEqual([]);
    for (let i = 1; i <= 9; i++) send({ kind: "react", emoji: String(i) });
    expect(h.engine.state.reactions.map((r) => r.emoji)).toEqual(["2", "3", "4", "5", "6", "7", "8", "9"]);
    h.engine.react("GG");
    expect(room.data.at(-1)).toEqual({ text: '{"kind":"react","emoji":"GG"}', options: { reliable: true, topic: "react" } });
    expect(h.engine.state.reactions.at(-1)).toMatchObject({ from: "Você", emoji: "GG" });
  });
});

describe("who speaks", () => {
  // The sound of each received microphone is what the test sets; a meter closed is no longer read.
  function meters() {
    const levels = new Map<MediaStreamTrack, number>();
    const open = new Set<MediaStreamTrack>();
    const levelMeters: LevelMeters = {
      meter: (track) => {
        open.add(track);
        return { level: () => levels.get(track) ?? 0, close: () => open.delete(track) };
      },
    };
    return { levels, open, levelMeters };
  }

  async function joinedWith(...ids: string[]) {
    vi.useFakeTimers();
    const sound = meters();
    const h = harness({ levelMeters: sound.levelMeters });
    await h.engine.join("s1", "me");
    const room = h.rooms[0]!;
    const mics = ids.map((id) => {
      const p = participant(id, id);
      room.emit(RoomEvents.ParticipantConnected, p);
      const track = new FakeTrack("audio");
      room.emit(RoomEvents.TrackSubscribed, track, new FakePublication(`A-${id}`, "audio", "microphone"), p);
      return { p, say: (level: number) => sound.levels.set(track.mediaStreamTrack, level) };
    });
    return { h, room, mics, open: sound.open };
  }

  it("someone already speaking steadily at the join shows speaking, beside the speakers the server names later", async () => {
    const { h, room, mics, open } = await joinedWith("u2", "u3");
    const [bruno, carla] = mics;
    bruno!.say(0.2);
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.engine.state.speaking).toEqual({ u2: true });
    // Carla said nothing: the server will tell when she starts, and she is no longer listened to.
    expect(open.size).toBe(1);
    // The server only tells of changes: Carla starts, Bruno goes on at the same level and is not named.
    room.emit(RoomEvents.ActiveSpeakersChanged, [carla!.p]);
    expect(h.engine.state.speaking).toEqual({ u2: true, u3: true });
    // Bruno falls silent: after the window he is no longer shown, and from then on the server tells.
    bruno!.say(0);
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.engine.state.speaking).toEqual({ u3: true });
    expect(open.size).toBe(0);
    await h.engine.leave();
  });

  it("once the server names a peer its list alone decides; quiet sound never counts as speech", async () => {
    const { h, room, mics, open } = await joinedWith("u2");
    const [bruno] = mics;
    bruno!.say(ACTIVE_LEVEL / 2);
    await vi.advanceTimersByTimeAsync(600);
    room.emit(RoomEvents.ActiveSpeakersChanged, [bruno!.p]);
    expect(open.size).toBe(0);
    room.emit(RoomEvents.ActiveSpeakersChanged, []);
    bruno!.say(0.5);
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.engine.state.speaking).toEqual({});
    await h.engine.leave();
  });

  it("a peer heard speaking who leaves, or a room left, stops being shown and listened to", async () => {
    const { h, room, mics, open } = await joinedWith("u2", "u3");
    mics[0]!.say(0.3);
    mics[1]!.say(0.3);
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.engine.state.speaking).toEqual({ u2: true, u3: true });
    room.emit(RoomEvents.ParticipantDisconnected, mics[0]!.p);
    expect(h.engine.state.speaking).toEqual({ u3: true });
    await h.engine.leave();
    expect(open.size).toBe(0);
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.engine.state.speaking).toEqual({});
  });
});

describe("the Divod stream", () => {
  it("goes from the engine check to stats to a user stop with exactly one stop, though the engine's ended arrives meanwhile", async () => {
    let ended: (error: string | null) => void = () => {};
    let stats: (s: never) => void = () => {};
    let finishStop: () => void = () => {};
    const statuses: (string | null)[] = [];
    const h = harness({
      ensureEngine: vi.fn(async (onStatus: (t: string) => void) => onStatus("Baixando o motor de transmissão (55 MB, só na primeira vez)…")),
      startNativeStream: vi.fn(async (_o, onStats, onEnded) => {
        stats = onStats as never;
        ended = onEnded;
        return "h264_nvenc";
      }),
    });
    await h.engine.join("s1", "me");
    h.engine.subscribe((s) => statuses.at(-1) !== s.engineStatus && statuses.push(s.engineStatus));
    h.log.length = 0;
    await h.engine.startNativeSharing(monitor, "sharp");
    expect(statuses).toEqual([null, "Baixando o motor de transmissão (55 MB, só na primeira vez)…", "Ligando o motor de transmissão…", null]);
    expect(h.deps.startNativeStream).toHaveBeenCalledWith(expect.objectContaining({ whipUrl: "http://127.0.0.1:8787/whip/1", streamKey: "sk", simulcast: true }), expect.any(Function), expect.any(Function));
    expect(h.engine.state).toMatchObject({ sharing: true, nativeShare: true, localSource: { kind: "monitor", width: 1920, fps: 60 } });
    expect(h.deps.toast).toHaveBeenCalledWith("Transmissão Divod: NVENC (NVIDIA), 60 fps, com o som do PC (sem a voz da sala).", "info");
    stats({ kind: "stats", fps: 59.8, kbps: 7900, dropped: 0, duplicated: 0, speed: 1, encoder: "h264_nvenc" } as never);
    expect(h.engine.state.nativeStats).toMatchObject({ fps: 59.8 });

    const stopCalls = h.deps.stopNativeStream as ReturnType<typeof vi.fn>;
    stopCalls.mockImplementation(() => {
      h.log.push("native stop");
      return new Promise<void>((resolve) => (finishStop = resolve));
    });
    const stopping = h.engine.stopSharing();
    ended(null); // the engine reports its end while the stop still waits for the command
    await h.engine.stopSharing(); // a second click meanwhile
    finishStop();
    await stopping;
    expect(stopCalls).toHaveBeenCalledTimes(1);
    expect(h.log).toEqual([
      `POST /squads/s1/voice/stream {}`,
      "sound stream_start",
      "clip key true",
      "clip key false",
      "native stop",
      "DELETE /squads/s1/voice/stream null",
      "sound stream_stop",
    ]);
    expect(h.engine.state).toMatchObject({ sharing: false, nativeShare: false, error: null });
  });

  it("an ended event with an error stops the stream and shows why", async () => {
    let ended: (error: string | null) => void = () => {};
    const h = harness({
      startNativeStream: vi.fn(async (_o, _s, onEnded) => {
        ended = onEnded;
        return "h264_mf";
      }),
    });
    await h.engine.join("s1", "me");
    await h.engine.startNativeSharing(monitor);
    ended("a conexão com o servidor de mídia caiu");
    await vi.waitFor(() => expect(h.engine.state.error).toBe("A transmissão caiu: a conexão com o servidor de mídia caiu"));
    expect(h.engine.state.nativeShare).toBe(false);
    expect(h.deps.stopNativeStream).toHaveBeenCalledTimes(1);
    ended(null);
    expect(h.deps.stopNativeStream).toHaveBeenCalledTimes(1);
  });

  it("a refusal of the service stops the engine and releases the stream before the error shows", async () => {
    const h = harness();
    await h.engine.join("s1", "me", "c2");
    const request = h.deps.request as unknown as ReturnType<typeof vi.fn>;
    const base = request.getMockImplementation() as (path: string, options?: unknown) => Promise<unknown>;
    request.mockImplementation(async (path: string, options?: { method?: string }) => {
      if (path.endsWith("/voice/stream") && options?.method === "POST") {
        h.log.push("POST refused");
        throw new Error("Esta sala não permite transmissão.");
      }
      return base(path, options);
    });
    h.log.length = 0;
    let errorSeenAfter = "";
    h.engine.subscribe((s) => {
      if (s.error && !errorSeenAfter) errorSeenAfter = h.log.join(", ");
    });
    await h.engine.startNativeSharing(monitor);
    expect(h.engine.state.error).toBe("Esta sala não permite transmissão.");
    expect(errorSeenAfter).toBe("POST refused, native stop, DELETE /squads/s1/voice/stream null");
    expect(h.engine.state.sharing).toBe(false);
    expect(h.engine.startingShare).toBe(false);
  });

  it("a native refusal in plain text is shown as it is; leaving during a stream stops it without the sound", async () => {
    const h = harness({ startNativeStream: vi.fn(async () => Promise.reject("nenhum codificador de vídeo funcionou neste PC")) });
    await h.engine.join("s1", "me");
    await h.engine.startNativeSharing(monitor);
    expect(h.engine.state.error).toBe("nenhum codificador de vídeo funcionou neste PC");

    const ok = harness();
    await ok.engine.join("s1", "me");
    await ok.engine.startNativeSharing(monitor);
    ok.log.length = 0;
    await ok.engine.leave();
    expect(ok.log).toEqual(["sound voice_leave", "send ptt.leave", "native stop", "clip key false", "DELETE /squads/s1/voice/stream null"]);
  });

  it("leaving while the engine starts stops the new stream and releases it; the left room shows no share", async () => {
    let answer: (encoder: string) => void = () => {};
    const h = harness({ startNativeStream: vi.fn(() => new Promise<string>((r) => (answer = r))) });
    await h.engine.join("s1", "me");
    const starting = h.engine.startNativeSharing(monitor);
    await vi.waitFor(() => expect(h.deps.startNativeStream).toHaveBeenCalled());
    await h.engine.leave();
    h.log.length = 0;
    answer("h264_nvenc");
    await starting;
    expect(h.log).toEqual(["native stop", "DELETE /squads/s1/voice/stream null"]);
    expect(h.engine.state).toMatchObject({ joined: false, sharing: false, nativeShare: false, engineStatus: null });
  });

  it("the engine's ended after leaving the room, or after rejoining, starts no second stop", async () => {
    let ended: (error: string | null) => void = () => {};
    const h = harness({
      startNativeStream: vi.fn(async (_o, _s, onEnded) => {
        ended = onEnded;
        return "h264_nvenc";
      }),
    });
    await h.engine.join("s1", "me");
    await h.engine.startNativeSharing(monitor);
    const leaving = h.engine.leave();
    ended(null); // the engine's end arrives while the tear-down still disconnects
    await leaving;
    await h.engine.join("s1", "me");
    ended("late"); // and a very late one after joining again
    await new Promise((r) => setTimeout(r, 0));
    expect(h.deps.stopNativeStream).toHaveBeenCalledTimes(1);
    expect(h.log.filter((l) => l.startsWith("DELETE"))).toHaveLength(1);
    expect(h.log).not.toContain("sound stream_stop");
    expect(h.engine.state).toMatchObject({ joined: true, error: null, nativeShare: false });
  });
});

describe("watching a stream", () => {
  it("watching raises the video to the high layer with its sound; stopping keeps the low preview and drops the sound", async () => {
    const h = harness();
    await h.engine.join("s1", "me");
    const room = h.rooms[0]!;
    const video = new FakePublication("V", "video", "unknown");
    const sound = new FakePublication("A", "audio", "unknown");
    const divod = participant("u2:screen", undefined, [video, sound]);
    room.remoteParticipants.set("u2", participant("u2", "bruno"));
    room.remoteParticipants.set("u2:screen", divod);
    room.emit(RoomEvents.ParticipantConnected, divod);
    expect([video.subscribed, video.quality, sound.subscribed]).toEqual([true, VideoQuality.LOW, null]);

    h.engine.watch("u2", true);
    expect([video.quality, sound.subscribed]).toEqual([VideoQuality.HIGH, true]);
    expect(h.engine.state.watching).toEqual({ u2: true });
    expect(h.engine.state.quality).toEqual({ u2: "high" });

    // "auto" and "high" ask for the same layer; only the data saver asks for the low one.
    for (const [choice, layer] of [["low", VideoQuality.LOW], ["auto", VideoQuality.HIGH], ["high", VideoQuality.HIGH]] as const) {
      h.engine.setScreenQuality("u2", choice);
      expect(video.quality).toBe(layer);
      expect(h.engine.state.quality.u2).toBe(choice);
    }

    h.engine.watch("u2", false);
    expect([video.subscribed, video.quality, sound.subscribed]).toEqual([true, VideoQuality.LOW, false]);
    expect(h.engine.state.watching).toEqual({});
    expect(h.engine.state.quality).toEqual({});
  });

  it("a member's own browser share is the stream when there is no Divod participant; an absent member changes nothing", async () => {
    const h = harness();
    await h.engine.join("s1", "me");
    const room = h.rooms[0]!;
    const screen = new FakePublication("S", "video", "screen_share");
    const mic = new FakePublication("M", "audio", "microphone");
    room.remoteParticipants.set("u3", participant("u3", "carla", [mic, screen]));
    expect(h.engine.screenPublication("u3")).toBe(screen);
    h.engine.watch("u9", true);
    expect(h.engine.state.watching).toEqual({});
  });
});

// The stats the browser reports, as a report of one entry.
function statsOf(entry: Record<string, unknown>) {
  return { getStats: async () => new Map([["x", entry]]) };
}

describe("the room's watch of its own media", () => {
  it("says the room is reconnecting when no packet came from the others for seconds, and not while the SDK reconnects", async () => {
    vi.useFakeTimers();
    const h = harness();
    await h.engine.join("s1", "me");
    const room = h.rooms[0]!;
    const mic = new FakePublication("M", "audio", "microphone");
    const bruno = participant("u2", "bruno", [mic]);
    room.emit(RoomEvents.ParticipantConnected, bruno);
    let packets = 10;
    const track = Object.assign(new FakeTrack("audio"), { receiver: { getStats: async () => new Map([["x", { type: "inbound-rtp", packetsReceived: packets }]]) } });
    room.emit(RoomEvents.TrackSubscribed, track, mic, bruno);

    await vi.advanceTimersByTimeAsync(2500);
    expect(h.engine.state.mediaLost).toBe(false);
    await vi.advanceTimersByTimeAsync(3000);
    expect(h.engine.state.mediaLost).toBe(true);
    packets = 20;
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.engine.state.mediaLost).toBe(false);

    // While the SDK itself reconnects, the room's own account says so; after it, the count starts again.
    room.emit(RoomEvents.ConnectionStateChanged, "signalReconnecting");
    await vi.advanceTimersByTimeAsync(6000);
    expect(h.engine.state.mediaLost).toBe(false);
    room.emit(RoomEvents.ConnectionStateChanged, "connected");
    await vi.advanceTimersByTimeAsync(2000);
    expect(h.engine.state.mediaLost).toBe(false);
    // A muted peer sends nothing to count.
    room.emit(RoomEvents.TrackMuted, mic, bruno);
    await vi.advanceTimersByTimeAsync(6000);
    expect(h.engine.state.mediaLost).toBe(false);
    await h.engine.leave();
  });

  it("builds the microphone chain again when its capture is loud and the sender reads silence, and says so once", async () => {
    vi.useFakeTimers();
    const opened: FakeTrack[] = [];
    const h = harness({
      openMicrophone: vi.fn(async () => {
        const track = new FakeTrack("audio");
        opened.push(track);
        return { stream: new FakeMediaStream([track.mediaStreamTrack]) as unknown as MediaStream, onLevel: () => () => {}, inputLevel: () => 0.08 };
      }),
    });
    await h.engine.join("s1", "me");
    const published = h.engine.micPub!.track!;
    const replaced: MediaStreamTrack[] = [];
    Object.assign(published, {
      sender: statsOf({ type: "media-source", kind: "audio", audioLevel: 0.001 }),
      replaceTrack: async (track: MediaStreamTrack) => {
        replaced.push(track);
        published.mediaStreamTrack = track;
      },
    });

    await vi.advanceTimersByTimeAsync(3000);
    expect(replaced).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(3000);
    expect(replaced).toEqual([opened[1]!.mediaStreamTrack]);
    // The old chain is released; the new one is what the room stops at its end.
    expect([opened[0]!.stopped, opened[1]!.stopped]).toEqual([true, false]);
    expect(h.engine.state.notice).toBe(MIC_REBUILT);

    // Muted, nothing is rebuilt however silent the sender is.
    h.engine.setMic(false, true);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(replaced).toHaveLength(1);
    // The room's end stops the published track, which now holds the new chain's.
    expect(published.mediaStreamTrack).toBe(opened[1]!.mediaStreamTrack);
    await h.engine.leave();
    expect((published as FakeTrack).stopped).toBe(true);
    expect(h.engine.state.notice).toBeNull();
  });
});

describe("a hidden page", () => {
  // A track whose SDK statistics reads the test follows.
  function monitored(track: FakeTrack) {
    const reads = { on: true };
    return Object.assign(track, { startMonitor: () => (reads.on = true), stopMonitor: () => (reads.on = false), reads });
  }

  it("stops the SDK's statistics reads of the voices while hidden, for tracks there and tracks that come, and starts them when shown", async () => {
    const visibility = new FakeVisibility();
    const own = monitored(new FakeTrack("audio"));
    const h = harness({
      visibility,
      openMicrophone: vi.fn(async () => ({ stream: new FakeMediaStream([own.mediaStreamTrack]) as unknown as MediaStream, onLevel: () => () => {} })),
    });
    await h.engine.join("s1", "me");
    const room = h.rooms[0]!;
    const published = monitored(h.engine.micPub!.track as FakeTrack);
    const mic = new FakePublication("M", "audio", "microphone");
    const bruno = participant("u2", "bruno", [mic]);
    room.emit(RoomEvents.ParticipantConnected, bruno);
    const brunoTrack = monitored(new FakeTrack("audio"));
    room.emit(RoomEvents.TrackSubscribed, brunoTrack, mic, bruno);

    visibility.set(true);
    expect([published.reads.on, brunoTrack.reads.on]).toEqual([false, false]);
    const carlaMic = new FakePublication("C", "audio", "microphone");
    const carla = participant("u3", "carla", [carlaMic]);
    room.emit(RoomEvents.ParticipantConnected, carla);
    const carlaTrack = monitored(new FakeTrack("audio"));
    room.emit(RoomEvents.TrackSubscribed, carlaTrack, carlaMic, carla);
    expect(carlaTrack.reads.on).toBe(false);
    // The room itself goes on: Carla is heard and in the state.
    expect(Object.keys(h.engine.state.streams).sort()).toEqual(["u2", "u3"]);

    visibility.set(false);
    expect([published.reads.on, brunoTrack.reads.on, carlaTrack.reads.on]).toEqual([true, true, true]);
    await h.engine.leave();
  });

  it("keeps the room's watch while hidden, and asks the sender's level only beside a loud capture", async () => {
    vi.useFakeTimers();
    const visibility = new FakeVisibility();
    let input = 0.001;
    const h = harness({
      visibility,
      openMicrophone: vi.fn(async () => ({
        stream: new FakeMediaStream([new FakeTrack("audio").mediaStreamTrack]) as unknown as MediaStream,
        onLevel: () => () => {},
        inputLevel: () => input,
      })),
    });
    await h.engine.join("s1", "me");
    const room = h.rooms[0]!;
    let senderReads = 0;
    Object.assign(h.engine.micPub!.track!, {
      sender: {
        getStats: async () => {
          senderReads++;
          return new Map([["x", { type: "media-source", kind: "audio", audioLevel: 0.2 }]]);
        },
      },
    });
    const mic = new FakePublication("M", "audio", "microphone");
    const bruno = participant("u2", "bruno", [mic]);
    room.emit(RoomEvents.ParticipantConnected, bruno);
    const track = Object.assign(new FakeTrack("audio"), { receiver: statsOf({ type: "inbound-rtp", packetsReceived: 10 }) });
    room.emit(RoomEvents.TrackSubscribed, track, mic, bruno);
    visibility.set(true);

    // A quiet capture: the sender's report is not asked for; the stalled room is still told while hidden.
    await vi.advanceTimersByTimeAsync(5000);
    expect(senderReads).toBe(0);
    expect(h.engine.state.mediaLost).toBe(true);
    input = 0.08;
    await vi.advanceTimersByTimeAsync(3000);
    expect(senderReads).toBe(3);
    await h.engine.leave();
  });
});

describe("joining afresh when the SDK begins a full reconnect", () => {
  async function inRoomWithBruno(h: Harness) {
    await h.engine.join("s1", "me");
    const room = h.rooms[0]!;
    const mic = new FakePublication("M", "audio", "microphone");
    const bruno = participant("u2", "bruno", [mic]);
    room.remoteParticipants.set("u2", bruno);
    room.emit(RoomEvents.ParticipantConnected, bruno);
    room.emit(RoomEvents.TrackSubscribed, new FakeTrack("audio"), mic, bruno);
    return room;
  }

  // The SDK's full reconnect lets go of the others before it says "reconnecting".
  function restarting(room: FakeRoom) {
    room.remoteParticipants.clear();
    room.emit(RoomEvents.ConnectionStateChanged, "reconnecting");
  }

  it("leaves the SDK's room with its tracks kept and carries the same microphone track, muted as it was, into a new one", async () => {
    const h = harness();
    const old = await inRoomWithBruno(h);
    const track = h.engine.micPub!.track!.mediaStreamTrack;
    h.engine.setMic(false, true);
    track.enabled = false;
    old.emit(RoomEvents.ConnectionStateChanged, "signalReconnecting");
    // Offline, with the others kept: the SDK resumes the session.
    old.emit(RoomEvents.ConnectionStateChanged, "reconnecting");
    await new Promise((r) => setTimeout(r, 10));
    expect([h.rooms.length, old.disconnected]).toEqual([1, false]);
    old.emit(RoomEvents.ConnectionStateChanged, "signalReconnecting");
    h.log.length = 0;
    restarting(old);
    expect(h.engine.state).toMatchObject({ reconnecting: true, streams: {} });
    await vi.waitFor(() => expect(h.engine.state.reconnecting).toBe(false));

    expect([old.disconnected, old.stoppedTracks]).toEqual([true, false]);
    const next = h.rooms[1]!;
    expect(next.connected).toEqual({ url: "wss://media.test", token: "tok", options: { autoSubscribe: false } });
    expect(h.log).toEqual([`POST /squads/s1/voice/token {}`]);
    expect(next.published.map((p) => p.track)).toEqual([track]);
    expect(next.published[0]!.options).toMatchObject({ source: "microphone", name: "mic", red: true });
    expect(track.enabled).toBe(true);
    expect((h.engine.micPub as FakePublication).muteCalls).toEqual(["mute"]);
    expect(h.engine.state).toMatchObject({ joined: true, micOn: false, peers: [] });

    // The new room's members are adopted and their microphones asked for; the old room says nothing more.
    const mic = new FakePublication("M2", "audio", "microphone");
    const carla = participant("u3", "carla", [mic]);
    next.remoteParticipants.set("u3", carla);
    old.emit(RoomEvents.Disconnected);
    old.emit(RoomEvents.ParticipantConnected, participant("u9", "ninguém"));
    expect(h.engine.state).toMatchObject({ joined: true, error: null, peers: [] });
    next.emit(RoomEvents.ParticipantConnected, carla);
    expect(mic.subscribed).toBe(true);
    expect(h.engine.state.peers).toEqual([{ id: "u3", username: "carla" }]);
    await h.engine.leave();
    expect((h.engine.micPub as unknown) ?? null).toBeNull();
  });

  it("adopts who is already in the new room, and a resume or a share in progress stays with the SDK", async () => {
    const h = harness({
      createRoom: () => {
        const room = new FakeRoom();
        if (h.rooms.length > 0) room.remoteParticipants.set("u2", participant("u2", "bruno", [new FakePublication("M3", "audio", "microphone")]));
        h.rooms.push(room);
        return room;
      },
    });
    const old = await inRoomWithBruno(h);
    restarting(old);
    await vi.waitFor(() => expect(h.engine.state.reconnecting).toBe(false));
    expect(h.engine.state.peers).toEqual([{ id: "u2", username: "bruno" }]);
    expect((h.rooms[1]!.remoteParticipants.get("u2")!.trackPublications.get("M3") as FakePublication).subscribed).toBe(true);

    const sharing = harness();
    const room = await inRoomWithBruno(sharing);
    await sharing.engine.startNativeSharing(monitor);
    expect(sharing.engine.state.sharing).toBe(true);
    restarting(room);
    await new Promise((r) => setTimeout(r, 10));
    expect([sharing.rooms.length, room.disconnected, sharing.engine.state.reconnecting]).toEqual([1, false, true]);
  });

  it("tries again on the reconnect schedule while the server does not answer, and drops the room once the window is over", async () => {
    vi.useFakeTimers();
    let answering = false;
    const h = harness({
      createRoom: () => {
        const room = new FakeRoom();
        room.failConnect = h.rooms.length > 0 && !answering;
        h.rooms.push(room);
        return room;
      },
    });
    const old = await inRoomWithBruno(h);
    old.emit(RoomEvents.ConnectionStateChanged, "signalReconnecting");
    await vi.advanceTimersByTimeAsync(10_000);
    restarting(old);
    await vi.advanceTimersByTimeAsync(5_000);
    // About every half second, each try's failed room left behind.
    expect(h.rooms.length).toBeGreaterThanOrEqual(1 + 5_000 / 625);
    expect(h.rooms.slice(1).every((r) => r.disconnected)).toBe(true);
    expect(h.engine.state).toMatchObject({ joined: true, reconnecting: true });
    answering = true;
    await vi.advanceTimersByTimeAsync(700);
    expect(h.engine.state).toMatchObject({ joined: true, reconnecting: false });
    const tries = h.rooms.length;

    // Broken again: the window counts from this break, and its end drops the room for the user to see.
    restarting(h.rooms.at(-1)!);
    answering = false;
    await vi.advanceTimersByTimeAsync(85_000);
    expect(h.engine.state).toMatchObject({ joined: true, reconnecting: true });
    await vi.advanceTimersByTimeAsync(6_000);
    expect(h.engine.state).toMatchObject({ joined: false, error: ROOM_DROPPED });
    expect(h.log).toContain("send ptt.leave");
    const last = h.rooms.length;
    await vi.advanceTimersByTimeAsync(5_000);
    expect(h.rooms.length).toBe(last);
    expect(last).toBeGreaterThan(tries);
  });

  it("stops trying when the user leaves meanwhile", async () => {
    vi.useFakeTimers();
    const h = harness({
      createRoom: () => {
        const room = new FakeRoom();
        room.failConnect = h.rooms.length > 0;
        h.rooms.push(room);
        return room;
      },
    });
    const old = await inRoomWithBruno(h);
    restarting(old);
    await vi.advanceTimersByTimeAsync(2_000);
    await h.engine.leave();
    const count = h.rooms.length;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(h.rooms.length).toBe(count);
    expect(h.engine.state).toMatchObject({ joined: false, error: null });
  });
});
