// The one voice room engine of the page: joins a squad's room on the media server, publishes the processed
// microphone, follows the other members and carries the user's own screen share (browser capture or the
// native Divod stream, each a collaborator of its own). Every view reads the same state and calls the same
// operations.
import { apiRequest } from "../service/api";
import { realtime } from "../realtime/realtime";
import { showToast } from "../notices/toast";
import type { MonitorInfo, WindowInfo } from "../shell/commands";
import { captureDisplay } from "../sharing/captureDisplay";
import { type ProfileName, currentScreenProfile } from "../sharing/profiles";
import { playSound, type SoundName } from "../sounds/sounds";
import { ensureEngine } from "../stream/engine";
import { startNativeStream, stopNativeStream, type StatsEvent } from "../stream/nativeStream";
import type { LocalSource } from "../stream/options";
import { readAudioPrefs } from "../prefs/audioPrefs";
import { readDesktopPrefs } from "../prefs/desktopPrefs";
import { micBitrates } from "./audioPrefs";
import { BrowserShare } from "./browserShare";
import { setClipHotkey } from "./clipHotkey";
import { setKeepAwakeReason, setMediaBoostReason } from "./keepAwake";
import { type Microphone, openMicrophone } from "./microphone";
import { BreakClock, takesOverReconnect } from "./freshJoin";
import { AudioLevelMeters, type LevelMeters } from "./levelMeters";
import { type PageVisibility, pageVisibility } from "../page/visibility";
import { SpeakerProbe } from "./speakerProbe";
import { NativeShare } from "./nativeShare";
import { QuickReconnectPolicy } from "./reconnectPolicy";
import { type ShareHost, errorText } from "./shareHost";
import { type RateSample, type VideoStats, readVideoStats } from "./videoStats";
import { ReceivedPackets, sentLevel } from "./voiceStats";
import { INPUT_SOUND, VoiceWatch } from "./voiceWatch";
import {
  type RoomFactory,
  RoomEvents,
  type SdkParticipant,
  type SdkPublication,
  type SdkRoom,
  type SdkTrack,
  type TrackSource,
  VideoQuality,
} from "./sdk";

export { SHARE_FAILED } from "./shareHost";

export interface Peer {
  id: string;
  username: string;
}

export interface Reaction {
  id: number;
  from: string;
  emoji: string;
}

export interface VoiceState {
  squadId: string | null;
  channelId: string | null;
  joined: boolean;
  joining: boolean;
  reconnecting: boolean;
  /** Connected by the room's account, but no sound has arrived from anyone for a while. */
  mediaLost: boolean;
  /** A line about the room for the voice card (the microphone chain built again). */
  notice: string | null;
  micOn: boolean;
  sharing: boolean;
  peers: Peer[];
  streams: Record<string, MediaStream>;
  muted: Record<string, boolean>;
  speaking: Record<string, true>;
  remoteSharing: Record<string, true>;
  screens: Record<string, MediaStream>;
  watching: Record<string, true>;
  quality: Record<string, "auto" | "high" | "low">;
  localScreen: MediaStream | null;
  localSource: LocalSource | null;
  shareProfile: ProfileName;
  reactions: Reaction[];
  deafened: boolean;
  volumes: Record<string, number>;
  nativeShare: boolean;
  nativeStats: StatsEvent | null;
  engineStatus: string | null;
  error: string | null;
}

export function initialVoiceState(): VoiceState {
  return {
    squadId: null,
    channelId: null,
    joined: false,
    joining: false,
    reconnecting: false,
    mediaLost: false,
    notice: null,
    micOn: true,
    sharing: false,
    peers: [],
    streams: {},
    muted: {},
    speaking: {},
    remoteSharing: {},
    screens: {},
    watching: {},
    quality: {},
    localScreen: null,
    localSource: null,
    shareProfile: "native",
    reactions: [],
    deafened: false,
    volumes: {},
    nativeShare: false,
    nativeStats: null,
    engineStatus: null,
    error: null,
  };
}

export const JOIN_FAILED = "Não foi possível entrar na sala.";
export const LISTEN_ONLY = "Microfone indisponível: você entrou só para ouvir. Confira em Ajustes › Voz e vídeo.";
export const ROOM_DROPPED = "A conexão com a sala de voz caiu. Entre de novo.";
export const MIC_REBUILT = "Seu microfone parou de enviar som e foi reiniciado.";
const WATCH_MS = 1000;
const SCREEN_SUFFIX = ":screen";
const MAX_REACTIONS = 8;
const REACTION_MS = 3500;

export function baseIdentity(identity: string): string {
  return identity.endsWith(SCREEN_SUFFIX) ? identity.slice(0, -SCREEN_SUFFIX.length) : identity;
}

export function isScreenIdentity(identity: string): boolean {
  return identity.endsWith(SCREEN_SUFFIX);
}

/** A Divod participant's tracks count as the screen share and its sound, whatever they declare. */
export function effectiveSource(publication: SdkPublication, participant: SdkParticipant): TrackSource {
  if (isScreenIdentity(participant.identity)) return publication.kind === "audio" ? "screen_share_audio" : "screen_share";
  return publication.source;
}

function without<T>(map: Record<string, T>, key: string): Record<string, T> {
  if (!(key in map)) return map;
  const next = { ...map };
  delete next[key];
  return next;
}

export interface VoiceDeps {
  createRoom: RoomFactory;
  request: typeof apiRequest;
  realtimeStart: () => void;
  realtimeSend: (message: { type: string; [key: string]: unknown }) => void;
  openMicrophone: typeof openMicrophone;
  playSound: (name: SoundName) => void;
  captureDisplay: typeof captureDisplay;
  ensureEngine: typeof ensureEngine;
  startNativeStream: typeof startNativeStream;
  stopNativeStream: typeof stopNativeStream;
  setClipHotkey: (on: boolean) => void;
  toast: typeof showToast;
  levelMeters: LevelMeters;
  visibility: PageVisibility;
}

// The media-room SDK is large and only needed once the user enters a room: it loads then, on its own.
const loadMediaRoom: RoomFactory = () => import("./livekit").then((m) => m.createLiveKitRoom());

const defaultDeps: VoiceDeps = {
  createRoom: loadMediaRoom,
  request: apiRequest,
  realtimeStart: () => realtime.start(),
  realtimeSend: (m) => realtime.send(m),
  openMicrophone,
  playSound,
  captureDisplay,
  ensureEngine,
  startNativeStream,
  stopNativeStream,
  setClipHotkey,
  toast: showToast,
  levelMeters: new AudioLevelMeters(),
  visibility: pageVisibility,
};

type Listener = (state: VoiceState) => void;

export class VoiceRoom {
  private current: VoiceState = initialVoiceState();
  private myId: string | null = null;
  private room: SdkRoom | null = null;
  private mic: SdkPublication | null = null;
  // The open microphone chain behind `mic`, and the others' subscribed microphones by base identity.
  private microphone: Microphone | null = null;
  private readonly micTracks = new Map<string, SdkTrack>();
  private connected = true;
  private mediaWatch = new VoiceWatch();
  private receivedPackets = new ReceivedPackets();
  private watchTimer: ReturnType<typeof setInterval> | null = null;
  private looking = false;
  private reactionSeq = 0;
  private micBeforeDeafen = true;
  // Set while a share (either kind) is being started: a second start waits for nothing and does nothing.
  private starting = false;
  // Each join and leave takes a new number; a join that awaited the room's creation goes on only while its
  // number is still the latest.
  private joinSeq = 0;
  // A join of the room's own in place of the SDK's full reconnect (freshJoin.ts), and since when the room has
  // not been connected.
  private rejoining = false;
  private readonly breakClock = new BreakClock();
  private readonly retries = new QuickReconnectPolicy();
  private readonly listeners = new Set<Listener>();
  private readonly deps: VoiceDeps;
  private readonly browserShare: BrowserShare;
  private readonly nativeShare: NativeShare;
  // Who speaks: the server's list, and peers heard speaking from their packets before the server named them.
  private serverSpeaking: Record<string, true> = {};
  private heardSpeaking: ReadonlySet<string> = new Set();
  private readonly speakerProbe: SpeakerProbe;

  constructor(deps: Partial<VoiceDeps> = {}) {
    this.deps = { ...defaultDeps, ...deps };
    this.speakerProbe = new SpeakerProbe(this.deps.levelMeters, (heard) => {
      this.heardSpeaking = heard;
      this.showSpeakers();
    });
    const host: ShareHost = {
      currentRoom: () => this.room,
      state: () => this.current,
      update: (patch) => this.update(patch),
      deps: this.deps,
    };
    this.browserShare = new BrowserShare(host, () => void this.stopSharing());
    this.nativeShare = new NativeShare(host, () => this.stopSharing());
    this.deps.visibility.onChange((hidden) => {
      for (const track of this.voiceTracks()) this.monitor(track, !hidden);
    });
  }

  /** The microphones of the room: the others' received ones and the own published one. */
  private voiceTracks(): SdkTrack[] {
    const own = this.mic?.track;
    return own ? [...this.micTracks.values(), own] : [...this.micTracks.values()];
  }

  // The SDK's statistics reads of a voice feed nothing but a bitrate no view shows: they stop while the page
  // is hidden, and the room's own watch goes on reading what it needs.
  private monitor(track: SdkTrack, on: boolean): void {
    if (on) track.startMonitor?.();
    else track.stopMonitor?.();
  }

  private quietIfHidden(track: SdkTrack | undefined): void {
    if (track && this.deps.visibility.hidden) this.monitor(track, false);
  }

  /** What every view shows; changed only through the operations below. */
  get state(): VoiceState {
    return this.current;
  }

  /** The published microphone, while in a room with one. */
  get micPub(): SdkPublication | null {
    return this.mic;
  }

  /** Whether a share is being started just now. */
  get startingShare(): boolean {
    return this.starting;
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    listener(this.current);
    return () => this.listeners.delete(listener);
  }

  private update(patch: Partial<VoiceState>): void {
    this.current = { ...this.current, ...patch };
    this.announce();
  }

  private replace(state: VoiceState): void {
    this.current = state;
    this.announce();
  }

  private announce(): void {
    const s = this.current;
    setKeepAwakeReason(s.joined, "voice");
    setMediaBoostReason("voice", s.sharing ? 2 : s.joined ? 1 : 0);
    for (const listener of [...this.listeners]) listener(s);
  }

  // ---------------------------------------------------------------------------------------------------
  // Joining and leaving.

  async join(squadId: string, userId: string, channelId: string | null = null): Promise<void> {
    if (this.current.joined || this.room) await this.leave();
    const seq = ++this.joinSeq;
    this.myId = userId;
    this.replace({ ...initialVoiceState(), squadId, channelId, joining: true, shareProfile: currentScreenProfile() });
    // The token and the microphone are asked for at once, while the media room's code loads and the room
    // connects: each waits on something else (the network, the device, the script), so the join can connect
    // the moment the room exists and publish the moment it is connected. Whatever way the join ends, what
    // opened is released unless it was published; a token this join no longer uses is left to expire.
    const granting = this.grant(squadId, channelId);
    granting.catch(() => {}); // taken where it is awaited, once the room exists
    const opening = this.deps.openMicrophone().then(
      (mic) => ({ mic }),
      () => ({ mic: null }),
    );
    let adopted = false;
    const release = () => {
      if (adopted) return;
      void opening.then(({ mic }) => {
        for (const track of mic?.stream.getTracks() ?? []) track.stop();
      });
    };
    let room: SdkRoom;
    try {
      room = await this.deps.createRoom();
    } catch (error) {
      release();
      if (seq === this.joinSeq) this.replace({ ...initialVoiceState(), error: errorText(error, JOIN_FAILED) });
      return;
    }
    if (seq !== this.joinSeq) {
      release();
      return;
    }
    this.room = room;
    try {
      const grant = await granting;
      this.bind(room);
      await room.connect(grant.url, grant.token, { autoSubscribe: false });
      if (this.room !== room) {
        release();
        return;
      }
      // The voices already in the room are asked for now: their subscription's round trip runs beside the
      // microphone's publishing, so they are heard as soon as a plain media client would hear them. Who they
      // are is taken into the room's state below, in its turn.
      for (const participant of room.remoteParticipants.values()) this.subscribeVoice(participant);
      let micError: string | null = null;
      try {
        const { mic } = await opening;
        if (!mic) throw new Error("sem microfone");
        const track = mic.stream.getAudioTracks()[0];
        if (!track) throw new Error("sem microfone");
        if (this.room !== room) {
          release();
          return;
        }
        this.microphone = mic;
        adopted = true;
        this.mic = await this.publishMic(room, track);
        this.quietIfHidden(this.mic.track);
      } catch {
        adopted = false;
        this.microphone = null;
        release();
        micError = LISTEN_ONLY;
      }
      if (this.room !== room) return;
      const ptt = readDesktopPrefs().pttEnabled;
      if (ptt && this.mic) await this.mic.mute?.().catch(() => {});
      this.deps.realtimeStart();
      this.deps.realtimeSend({ type: "ptt.join", squadId, channelId });
      for (const participant of room.remoteParticipants.values()) this.adopt(participant);
      this.update({ joined: true, joining: false, micOn: this.mic !== null && !ptt, error: micError });
      this.deps.playSound("voice_join");
      this.startWatch(room);
    } catch (error) {
      release();
      if (this.room !== room) return;
      await this.teardown();
      this.replace({ ...initialVoiceState(), error: errorText(error, JOIN_FAILED) });
    }
  }

  private grant(squadId: string, channelId: string | null): Promise<{ url: string; token: string }> {
    return this.deps.request<{ url: string; token: string }>(`/squads/${encodeURIComponent(squadId)}/voice/token`, {
      method: "POST",
      body: channelId ? { channelId } : {},
    });
  }

  private publishMic(room: SdkRoom, track: MediaStreamTrack): Promise<SdkPublication> {
    const quality = readAudioPrefs().voiceQuality;
    return room.localParticipant.publishTrack(track, {
      source: "microphone",
      name: "mic",
      dtx: quality !== "estudio",
      red: true,
      audioPreset: { maxBitrate: micBitrates[quality] ?? micBitrates.alta },
    });
  }

  /** The room is gone for good (the server ended it, or no try came through in the window): the user is told. */
  private drop(): void {
    const { squadId, channelId } = this.current;
    if (squadId) this.deps.realtimeSend({ type: "ptt.leave", squadId, channelId });
    void this.teardown().then(() => this.replace({ ...initialVoiceState(), error: ROOM_DROPPED }));
  }

  /**
   * Joins the squad's room afresh in place of `old`, whose SDK began a full reconnect (freshJoin.ts): the
   * microphone's track goes on in the new room as it is (its chain, its mute), the others are adopted
   * anew. Tried again on the reconnect schedule until it comes through, the user leaves, or the window
   * since the break ends.
   */
  private async rejoin(old: SdkRoom): Promise<void> {
    const { squadId, channelId } = this.current;
    if (!squadId) return;
    const seq = this.joinSeq;
    const track = this.mic?.track?.mediaStreamTrack ?? null;
    this.rejoining = true;
    this.room = null;
    this.stopWatch();
    this.forgetOthers();
    this.update({ reconnecting: true, mediaLost: false });
    try {
      // Kept, not stopped: the microphone's track is the chain the user hears themselves through.
      await old.disconnect(false).catch(() => {});
      for (let tries = 0; seq === this.joinSeq; tries++) {
        if (await this.joinAgain(squadId, channelId, track, seq)) return;
        const delay = this.retries.nextRetryDelayInMs({ retryCount: tries, elapsedMs: this.breakClock.elapsed(Date.now()) });
        if (delay === null) {
          if (seq === this.joinSeq) this.drop();
          return;
        }
        await new Promise((r) => setTimeout(r, delay));
      }
    } finally {
      this.rejoining = false;
    }
  }

  /** One try of `rejoin`: whether the room is joined again (or left meanwhile, which ends the tries too). */
  private async joinAgain(squadId: string, channelId: string | null, track: MediaStreamTrack | null, seq: number): Promise<boolean> {
    let room: SdkRoom | null = null;
    try {
      // A token of its own for each try: the service refuses one while the media server does not answer.
      const grant = await this.grant(squadId, channelId);
      if (seq !== this.joinSeq) return true;
      room = await this.deps.createRoom();
      if (seq !== this.joinSeq) return true;
      // Its events count once it is the room; before that, a failed connection's end is only this try's.
      this.bind(room);
      await room.connect(grant.url, grant.token, { autoSubscribe: false });
      if (seq !== this.joinSeq) {
        await room.disconnect(false);
        return true;
      }
      this.room = room;
      const micOn = this.current.micOn;
      if (track) {
        // A track the old room had muted is off; its mute is put back below on the new publication.
        track.enabled = true;
        this.mic = await this.publishMic(room, track);
        this.quietIfHidden(this.mic.track);
        if (!micOn) await this.mic.mute?.().catch(() => {});
      }
      if (this.room !== room) return true;
      const peers: Peer[] = [];
      for (const p of room.remoteParticipants.values()) {
        if (!isScreenIdentity(p.identity)) peers.push({ id: baseIdentity(p.identity), username: p.name || p.identity });
      }
      this.update({ peers });
      for (const participant of room.remoteParticipants.values()) this.adopt(participant);
      this.breakClock.note("connected", Date.now());
      this.update({ reconnecting: false });
      this.startWatch(room, false);
      return true;
    } catch {
      if (room && this.room === room) this.room = null;
      await room?.disconnect(false).catch(() => {});
      return false;
    }
  }

  /** The others as the room knew them: their tracks end with the room left behind. */
  private forgetOthers(): void {
    this.micTracks.clear();
    this.speakerProbe.clear();
    this.serverSpeaking = {};
    this.heardSpeaking = new Set();
    this.update({ streams: {}, screens: {}, remoteSharing: {}, speaking: {} });
  }

  async leave(): Promise<void> {
    this.joinSeq++;
    const { joined, squadId, channelId } = this.current;
    if (joined) this.deps.playSound("voice_leave");
    if (joined && squadId) this.deps.realtimeSend({ type: "ptt.leave", squadId, channelId });
    await this.teardown();
    this.replace(initialVoiceState());
  }

  /** Leaves when in a room or entering one; nothing happens otherwise. */
  async leaveIfInRoom(): Promise<void> {
    if (this.current.joined || this.current.joining || this.room) await this.leave();
  }

  private async teardown(): Promise<void> {
    const room = this.room;
    this.room = null;
    this.stopWatch();
    this.nativeShare.teardown();
    this.browserShare.teardown();
    this.mic?.track?.stop();
    this.mic = null;
    this.speakerProbe.clear();
    this.serverSpeaking = {};
    this.heardSpeaking = new Set();
    this.microphone = null;
    this.micTracks.clear();
    if (room) await room.disconnect(true).catch(() => {});
  }

  // ---------------------------------------------------------------------------------------------------
  // Own microphone, deafening, volumes and reactions.

  setMic(on: boolean, silent = false): void {
    const pub = this.mic;
    if (!pub) return;
    if (!silent && on !== this.current.micOn) this.deps.playSound(on ? "unmute" : "mute");
    const done = on ? pub.unmute?.() : pub.mute?.();
    done?.catch(() => {});
    this.update({ micOn: on });
  }

  setDeafened(on: boolean): void {
    if (on === this.current.deafened) return;
    if (on) {
      this.micBeforeDeafen = this.current.micOn;
      if (this.current.micOn) this.setMic(false, true);
    } else if (this.micBeforeDeafen) {
      this.setMic(true, true);
    }
    this.deps.playSound(on ? "deafen" : "undeafen");
    this.update({ deafened: on });
  }

  setVolume(id: string, value: number): void {
    const volume = Math.min(1, Math.max(0, Number.isFinite(value) ? value : 1));
    this.update({ volumes: { ...this.current.volumes, [id]: volume } });
  }

  react(emoji: string): void {
    const room = this.room;
    if (room) {
      const data = new TextEncoder().encode(JSON.stringify({ kind: "react", emoji }));
      room.localParticipant.publishData(data, { reliable: true, topic: "react" }).catch(() => {});
    }
    this.showReaction("Você", emoji);
  }

  private showReaction(from: string, emoji: string): void {
    this.deps.playSound("reaction");
    const id = ++this.reactionSeq;
    this.update({ reactions: [...this.current.reactions, { id, from, emoji }].slice(-MAX_REACTIONS) });
    setTimeout(() => this.update({ reactions: this.current.reactions.filter((r) => r.id !== id) }), REACTION_MS);
  }

  private onData(payload: Uint8Array, participant: SdkParticipant | undefined, topic: string | undefined): void {
    if (topic !== "react" || !participant) return;
    let value: unknown;
    try {
      value = JSON.parse(new TextDecoder().decode(payload));
    } catch {
      return;
    }
    const record = value as { kind?: unknown; emoji?: unknown } | null;
    if (!record || record.kind !== "react" || typeof record.emoji !== "string" || record.emoji.length > 8) return;
    this.showReaction(participant.name || "Alguém", record.emoji);
  }

  // ---------------------------------------------------------------------------------------------------
  // The SDK's events.

  private bind(room: SdkRoom): void {
    const current = () => this.room === room;
    // A room left behind (for a join of the room's own, or at the end) has nothing more to say.
    const on = (event: string, handler: (...args: never[]) => void) =>
      room.on(event, (...args: never[]) => {
        if (current()) handler(...args);
      });
    on(RoomEvents.ParticipantConnected, (p: SdkParticipant) => {
      if (!isScreenIdentity(p.identity)) this.deps.playSound("peer_join");
      this.adopt(p);
    });
    on(RoomEvents.ParticipantDisconnected, (p: SdkParticipant) => {
      const id = baseIdentity(p.identity);
      const s = this.current;
      if (isScreenIdentity(p.identity)) {
        this.update({ remoteSharing: without(s.remoteSharing, id), screens: without(s.screens, id), watching: without(s.watching, id) });
        return;
      }
      this.deps.playSound("peer_leave");
      this.speakerProbe.forget(id);
      this.serverSpeaking = without(this.serverSpeaking, id);
      this.update({
        peers: s.peers.filter((peer) => peer.id !== id),
        streams: without(s.streams, id),
        screens: without(s.screens, id),
        remoteSharing: without(s.remoteSharing, id),
        watching: without(s.watching, id),
        muted: without(s.muted, id),
        speaking: without(s.speaking, id),
      });
    });
    on(RoomEvents.TrackPublished, (pub: SdkPublication, p: SdkParticipant) => {
      if (effectiveSource(pub, p) === "screen_share") this.deps.playSound("stream_start");
      this.onPublished(pub, p);
    });
    on(RoomEvents.TrackUnpublished, (pub: SdkPublication, p: SdkParticipant) => {
      if (effectiveSource(pub, p) !== "screen_share") return;
      const id = baseIdentity(p.identity);
      const s = this.current;
      this.update({ remoteSharing: without(s.remoteSharing, id), screens: without(s.screens, id), watching: without(s.watching, id) });
    });
    on(RoomEvents.TrackSubscribed, (t: SdkTrack, pub: SdkPublication, p: SdkParticipant) => this.onTrack(t, pub, p, true));
    on(RoomEvents.TrackUnsubscribed, (t: SdkTrack, pub: SdkPublication, p: SdkParticipant) => this.onTrack(t, pub, p, false));
    const muteChange = (muted: boolean) => (pub: SdkPublication, p: SdkParticipant) => {
      if (p.identity === this.myId || effectiveSource(pub, p) !== "microphone") return;
      this.update({ muted: { ...this.current.muted, [baseIdentity(p.identity)]: muted } });
    };
    on(RoomEvents.TrackMuted, muteChange(true));
    on(RoomEvents.TrackUnmuted, muteChange(false));
    on(RoomEvents.ActiveSpeakersChanged, (speakers: SdkParticipant[]) => {
      const speaking: Record<string, true> = {};
      for (const s of speakers) speaking[s.identity] = true;
      this.serverSpeaking = speaking;
      // Once the server names a peer, its changes reach the user from then on.
      for (const s of speakers) this.speakerProbe.forget(s.identity);
      this.showSpeakers();
    });
    on(RoomEvents.DataReceived, (payload: Uint8Array, p: SdkParticipant | undefined, _kind: unknown, topic: string | undefined) =>
      this.onData(payload, p, topic),
    );
    on(RoomEvents.ConnectionStateChanged, (state: string) => {
      this.breakClock.note(state, Date.now());
      this.connected = state === "connected";
      this.update({ reconnecting: state === "reconnecting" || state === "signalReconnecting" });
      const status = { state, joined: this.current.joined, sharing: this.current.sharing || this.starting, rejoining: this.rejoining };
      if (takesOverReconnect({ ...status, others: room.remoteParticipants.size })) void this.rejoin(room);
    });
    on(RoomEvents.Disconnected, () => {
      if (this.current.joined) this.drop();
    });
  }

  private showSpeakers(): void {
    const speaking = { ...this.serverSpeaking };
    for (const id of this.heardSpeaking) speaking[id] = true;
    this.update({ speaking });
  }

  private adopt(participant: SdkParticipant): void {
    const screen = isScreenIdentity(participant.identity);
    const id = baseIdentity(participant.identity);
    if (screen && id === this.myId) return;
    if (!screen && !this.current.peers.some((p) => p.id === id)) {
      this.update({ peers: [...this.current.peers, { id, username: participant.name || participant.identity }] });
    }
    for (const pub of participant.trackPublications.values()) this.onPublished(pub, participant);
  }

  private subscribeVoice(participant: SdkParticipant): void {
    if (baseIdentity(participant.identity) === this.myId) return;
    for (const pub of participant.trackPublications.values()) {
      if (effectiveSource(pub, participant) === "microphone") pub.setSubscribed?.(true);
    }
  }

  private onPublished(pub: SdkPublication, participant: SdkParticipant): void {
    const id = baseIdentity(participant.identity);
    if (id === this.myId) return;
    const source = effectiveSource(pub, participant);
    if (source === "microphone") {
      pub.setSubscribed?.(true);
      this.update({ muted: { ...this.current.muted, [id]: pub.isMuted } });
    } else if (source === "screen_share") {
      this.update({ remoteSharing: { ...this.current.remoteSharing, [id]: true } });
      pub.setSubscribed?.(true);
      pub.setVideoQuality?.(this.current.watching[id] ? VideoQuality.HIGH : VideoQuality.LOW);
    } else if (source === "screen_share_audio" && this.current.watching[id]) {
      pub.setSubscribed?.(true);
    }
  }

  private onTrack(track: SdkTrack, pub: SdkPublication, participant: SdkParticipant, subscribed: boolean): void {
    const id = baseIdentity(participant.identity);
    const source = effectiveSource(pub, participant);
    if (source === "microphone") {
      if (subscribed) {
        this.micTracks.set(id, track);
        this.quietIfHidden(track);
        if (!this.serverSpeaking[id]) this.speakerProbe.watch(id, track.mediaStreamTrack);
        this.update({ streams: { ...this.current.streams, [id]: new MediaStream([track.mediaStreamTrack]) } });
      } else {
        if (this.micTracks.get(id) === track) this.micTracks.delete(id);
        this.speakerProbe.forget(id);
        this.update({ streams: without(this.current.streams, id) });
      }
      return;
    }
    if (source !== "screen_share" && source !== "screen_share_audio") return;
    const existing = this.current.screens[id];
    if (subscribed) {
      if (source === "screen_share" && track.receiver) this.setPlayoutTarget(track.receiver);
      const tracks = existing ? existing.getTracks().filter((t) => t !== track.mediaStreamTrack) : [];
      this.update({ screens: { ...this.current.screens, [id]: new MediaStream([...tracks, track.mediaStreamTrack]) } });
      return;
    }
    if (!existing) return;
    const rest = existing.getTracks().filter((t) => t !== track.mediaStreamTrack);
    const screens = rest.some((t) => t.kind === "video") ? { ...this.current.screens, [id]: new MediaStream(rest) } : without(this.current.screens, id);
    this.update({ screens });
  }

  private setPlayoutTarget(receiver: RTCRtpReceiver): void {
    const ms = readDesktopPrefs().viewerBuffer === "minimal" ? 0 : 100;
    const r = receiver as unknown as { jitterBufferTarget?: number | null; playoutDelayHint?: number };
    try {
      if ("jitterBufferTarget" in r) r.jitterBufferTarget = ms;
      else r.playoutDelayHint = ms / 1000;
    } catch {
      // an older engine without the setting plays with its own buffer
    }
  }

  // ---------------------------------------------------------------------------------------------------
  // The room's own media, read once a second while joined.

  /** `fresh` for a room just entered; a room joined again keeps the watch's account (its rebuild spacing). */
  private startWatch(room: SdkRoom, fresh = true): void {
    this.stopWatch();
    if (fresh) this.mediaWatch = new VoiceWatch();
    this.connected = true;
    this.receivedPackets = new ReceivedPackets();
    this.watchTimer = setInterval(() => void this.look(room), WATCH_MS);
  }

  private stopWatch(): void {
    if (this.watchTimer !== null) clearInterval(this.watchTimer);
    this.watchTimer = null;
  }

  private async look(room: SdkRoom): Promise<void> {
    if (this.room !== room || this.looking) return;
    this.looking = true;
    try {
      const heard = [...this.micTracks].filter(([id]) => this.current.muted[id] !== true).map(([, track]) => track.receiver);
      const receivers = heard.filter((r): r is RTCRtpReceiver => r !== undefined);
      const remotePackets = receivers.length > 0 ? await this.receivedPackets.read(receivers) : null;
      const pub = this.mic;
      const micLive = pub !== null && this.current.micOn && !pub.isMuted;
      const inputLevel = this.microphone?.inputLevel?.() ?? null;
      // The sent level counts only beside a loud capture of a live microphone: its report is asked for then.
      const loud = micLive && inputLevel !== null && inputLevel > INPUT_SOUND;
      const sample = {
        connected: this.connected,
        remotePackets,
        micLive,
        inputLevel,
        sentLevel: loud ? await sentLevel(pub?.track?.sender) : null,
      };
      if (this.room !== room) return;
      const verdict = this.mediaWatch.step(sample, Date.now());
      if (verdict.silentRoom !== this.current.mediaLost) this.update({ mediaLost: verdict.silentRoom });
      if (verdict.rebuildMic) await this.rebuildMic(room);
    } finally {
      this.looking = false;
    }
  }

  /** Opens the microphone chain anew and puts its track in the place of the published one. */
  private async rebuildMic(room: SdkRoom): Promise<void> {
    const pub = this.mic;
    const published = pub?.track;
    if (!pub || !published?.replaceTrack) return;
    let next: Microphone;
    try {
      next = await this.deps.openMicrophone();
    } catch {
      return;
    }
    const release = () => {
      for (const track of next.stream.getTracks()) track.stop();
    };
    const track = next.stream.getAudioTracks()[0];
    if (!track || this.room !== room || this.mic !== pub) return release();
    const previous = published.mediaStreamTrack;
    try {
      await published.replaceTrack(track, true);
    } catch {
      return release();
    }
    // The old processed track's stop releases its chain and its capture.
    previous.stop();
    this.microphone = next;
    if (this.current.notice !== MIC_REBUILT) this.update({ notice: MIC_REBUILT });
  }

  // ---------------------------------------------------------------------------------------------------
  // Watching other members' streams.

  /** The member's own participant and its Divod participant, whichever are in the room. */
  private sharersOf(id: string): SdkParticipant[] {
    const found: SdkParticipant[] = [];
    for (const p of this.room?.remoteParticipants.values() ?? []) {
      if (p.identity === id || p.identity === id + SCREEN_SUFFIX) found.push(p);
    }
    return found;
  }

  watch(id: string, on: boolean): void {
    const participants = this.sharersOf(id);
    if (participants.length === 0) return;
    for (const p of participants) {
      for (const pub of p.trackPublications.values()) {
        const source = effectiveSource(pub, p);
        if (source === "screen_share") {
          // Not watching keeps the low layer subscribed: the offer card's preview.
          pub.setSubscribed?.(true);
          pub.setVideoQuality?.(on ? VideoQuality.HIGH : VideoQuality.LOW);
        } else if (source === "screen_share_audio") {
          pub.setSubscribed?.(on);
        }
      }
    }
    const s = this.current;
    this.update({
      watching: on ? { ...s.watching, [id]: true } : without(s.watching, id),
      quality: on ? { ...s.quality, [id]: "high" } : without(s.quality, id),
    });
  }

  /** The stream's video: the Divod participant's first video, else the member's own screen share. */
  screenPublication(id: string): SdkPublication | null {
    const participants = this.sharersOf(id);
    const divod = participants.find((p) => isScreenIdentity(p.identity));
    const video = divod && [...divod.trackPublications.values()].find((pub) => pub.kind === "video");
    if (video) return video;
    const member = participants.find((p) => !isScreenIdentity(p.identity));
    return member ? ([...member.trackPublications.values()].find((pub) => pub.source === "screen_share") ?? null) : null;
  }

  // The previous byte counts, so that a rate comes from the difference between two reads.
  private readonly lastWatchSample = new Map<string, RateSample>();

  async watchStats(id: string): Promise<VideoStats | null> {
    const receiver = this.screenPublication(id)?.track?.receiver;
    if (!receiver) return null;
    const previous = this.lastWatchSample.get(id) ?? null;
    return readVideoStats(await receiver.getStats(), "inbound-rtp", previous, (s) => this.lastWatchSample.set(id, s));
  }

  setScreenQuality(id: string, quality: "auto" | "high" | "low"): void {
    this.screenPublication(id)?.setVideoQuality?.(quality === "low" ? VideoQuality.LOW : VideoQuality.HIGH);
    this.update({ quality: { ...this.current.quality, [id]: quality } });
  }

  // ---------------------------------------------------------------------------------------------------
  // The own share: the browser capture or the Divod stream, one at a time.

  async startSharing(profile?: ProfileName): Promise<void> {
    const room = this.room;
    if (!room || this.current.sharing || this.starting) return;
    this.starting = true;
    try {
      await this.browserShare.start(room, profile);
    } finally {
      this.starting = false;
    }
  }

  async startNativeSharing(monitor: MonitorInfo, profile?: ProfileName, window: WindowInfo | null = null): Promise<void> {
    const squadId = this.current.squadId;
    const room = this.room;
    if (!room || !squadId || this.current.sharing || this.starting) return;
    this.starting = true;
    try {
      await this.nativeShare.start(room, squadId, monitor, profile, window);
    } finally {
      this.starting = false;
    }
  }

  async stopSharing(): Promise<void> {
    if (this.current.nativeShare) return this.nativeShare.stop();
    return this.browserShare.stop();
  }

  setShareProfile(name: ProfileName): Promise<void> {
    return this.browserShare.setProfile(name);
  }

  /** The own browser share's sent video; the Divod share has its engine's own statistics. */
  shareStats(): Promise<VideoStats | null> {
    return this.browserShare.stats();
  }
}

export const voiceRoom = new VoiceRoom();
