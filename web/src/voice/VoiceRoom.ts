// The one voice room engine of the page: joins a squad's room on the media server, publishes the processed
// microphone, follows the other members and carries the user's own screen share (browser capture or the
// native Divod stream). Every view reads the same state and calls the same operations.
import { onBeforeSignOut } from "../auth/session";
import { onSignedInUser } from "../auth/user";
import { apiRequest } from "../service/api";
import { realtime } from "../realtime/realtime";
import { showToast } from "../notices/toast";
import type { MonitorInfo, WindowInfo } from "../shell/commands";
import { captureDisplay } from "../sharing/captureDisplay";
import { appAudioState } from "../sharing/appAudio";
import {
  type ProfileName,
  contentHintFor,
  currentScreenProfile,
  degradationFor,
  profileOf,
  screenCodecOptions,
} from "../sharing/profiles";
import { playSound, type SoundName } from "../sounds/sounds";
import { ensureEngine } from "../stream/engine";
import { startNativeStream, stopNativeStream, type StatsEvent } from "../stream/nativeStream";
import { type LocalSource, buildStreamOptions, divodLocalSource, divodStartedText, endedText } from "../stream/options";
import { micBitrates, readAudioPrefs } from "./audioPrefs";
import { setClipHotkey } from "./clipHotkey";
import { readDesktopPrefs, storeScreenProfile } from "./desktopPrefs";
import { setKeepAwakeReason, setMediaBoostReason } from "./keepAwake";
import { openMicrophone } from "./microphone";
import { type RateSample, type VideoStats, readVideoStats } from "./videoStats";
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
export const SHARE_FAILED = "Não foi possível transmitir a tela.";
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

function message(error: unknown, fallback: string): string {
  if (error instanceof Error) return error.message || fallback;
  if (typeof error === "string" && error) return error;
  return fallback;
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
};

type Listener = (state: VoiceState) => void;

export class VoiceRoom {
  state: VoiceState = initialVoiceState();
  myId: string | null = null;
  room: SdkRoom | null = null;
  micPub: SdkPublication | null = null;
  screenPubs: SdkPublication[] = [];
  reactionSeq = 0;
  micBeforeDeafen = true;
  startingShare = false;
  // Each join and leave takes a new number; a join that awaited the room's creation goes on only while its
  // number is still the latest.
  private joinSeq = 0;
  private readonly listeners = new Set<Listener>();
  private readonly deps: VoiceDeps;

  constructor(deps: Partial<VoiceDeps> = {}) {
    this.deps = { ...defaultDeps, ...deps };
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    listener(this.state);
    return () => this.listeners.delete(listener);
  }

  update(patch: Partial<VoiceState>): void {
    this.state = { ...this.state, ...patch };
    this.announce();
  }

  private replace(state: VoiceState): void {
    this.state = state;
    this.announce();
  }

  private announce(): void {
    const s = this.state;
    setKeepAwakeReason(s.joined, "voice");
    setMediaBoostReason("voice", s.sharing ? 2 : s.joined ? 1 : 0);
    for (const listener of [...this.listeners]) listener(s);
  }

  // ---------------------------------------------------------------------------------------------------
  // Joining and leaving.

  async join(squadId: string, userId: string, channelId: string | null = null): Promise<void> {
    if (this.state.joined || this.room) await this.leave();
    const seq = ++this.joinSeq;
    this.myId = userId;
    this.replace({ ...initialVoiceState(), squadId, channelId, joining: true, shareProfile: currentScreenProfile() });
    let room: SdkRoom;
    try {
      room = await this.deps.createRoom();
    } catch (error) {
      if (seq === this.joinSeq) this.replace({ ...initialVoiceState(), error: message(error, JOIN_FAILED) });
      return;
    }
    if (seq !== this.joinSeq) return;
    this.room = room;
    try {
      const grant = await this.deps.request<{ url: string; token: string }>(`/squads/${encodeURIComponent(squadId)}/voice/token`, {
        method: "POST",
        body: channelId ? { channelId } : {},
      });
      this.bind(room);
      await room.connect(grant.url, grant.token, { autoSubscribe: false });
      if (this.room !== room) return;
      let micError: string | null = null;
      const quality = readAudioPrefs().voiceQuality;
      // Whatever goes wrong after the microphone opened, every one of its tracks is released.
      let opened: MediaStream | null = null;
      const release = () => {
        for (const track of opened?.getTracks() ?? []) track.stop();
      };
      try {
        const mic = await this.deps.openMicrophone();
        opened = mic.stream;
        const track = mic.stream.getAudioTracks()[0];
        if (!track) throw new Error("sem microfone");
        if (this.room !== room) {
          release();
          return;
        }
        this.micPub = await room.localParticipant.publishTrack(track, {
          source: "microphone",
          name: "mic",
          dtx: quality !== "estudio",
          red: true,
          audioPreset: { maxBitrate: micBitrates[quality] ?? micBitrates.alta },
        });
      } catch {
        release();
        micError = LISTEN_ONLY;
      }
      if (this.room !== room) return;
      const ptt = readDesktopPrefs().pttEnabled;
      if (ptt && this.micPub) await this.micPub.mute?.().catch(() => {});
      this.deps.realtimeStart();
      this.deps.realtimeSend({ type: "ptt.join", squadId, channelId });
      for (const participant of room.remoteParticipants.values()) this.adopt(participant);
      this.update({ joined: true, joining: false, micOn: this.micPub !== null && !ptt, error: micError });
      this.deps.playSound("voice_join");
    } catch (error) {
      if (this.room !== room) return;
      await this.teardown();
      this.replace({ ...initialVoiceState(), error: message(error, JOIN_FAILED) });
    }
  }

  async leave(): Promise<void> {
    this.joinSeq++;
    const { joined, squadId, channelId } = this.state;
    if (joined) this.deps.playSound("voice_leave");
    if (joined && squadId) this.deps.realtimeSend({ type: "ptt.leave", squadId, channelId });
    await this.teardown();
    this.replace(initialVoiceState());
  }

  /** Leaves when in a room or entering one; nothing happens otherwise. */
  async leaveIfInRoom(): Promise<void> {
    if (this.state.joined || this.state.joining || this.room) await this.leave();
  }

  async teardown(): Promise<void> {
    const room = this.room;
    this.room = null;
    this.activeStream = null;
    if (this.state.nativeShare) {
      void this.deps.stopNativeStream();
      this.deps.setClipHotkey(false);
      this.releaseStream(this.state.squadId);
    }
    for (const track of this.state.localScreen?.getTracks() ?? []) track.stop();
    for (const pub of this.screenPubs) pub.track?.stop();
    this.screenPubs = [];
    this.micPub?.track?.stop();
    this.micPub = null;
    if (room) await room.disconnect(true).catch(() => {});
  }

  // ---------------------------------------------------------------------------------------------------
  // Own microphone, deafening, volumes and reactions.

  setMic(on: boolean, silent = false): void {
    const pub = this.micPub;
    if (!pub) return;
    if (!silent && on !== this.state.micOn) this.deps.playSound(on ? "unmute" : "mute");
    const done = on ? pub.unmute?.() : pub.mute?.();
    done?.catch(() => {});
    this.update({ micOn: on });
  }

  setDeafened(on: boolean): void {
    if (on === this.state.deafened) return;
    if (on) {
      this.micBeforeDeafen = this.state.micOn;
      if (this.state.micOn) this.setMic(false, true);
    } else if (this.micBeforeDeafen) {
      this.setMic(true, true);
    }
    this.deps.playSound(on ? "deafen" : "undeafen");
    this.update({ deafened: on });
  }

  setVolume(id: string, value: number): void {
    const volume = Math.min(1, Math.max(0, Number.isFinite(value) ? value : 1));
    this.update({ volumes: { ...this.state.volumes, [id]: volume } });
  }

  react(emoji: string): void {
    const room = this.room;
    if (room) {
      const data = new TextEncoder().encode(JSON.stringify({ kind: "react", emoji }));
      room.localParticipant.publishData(data, { reliable: true, topic: "react" }).catch(() => {});
    }
    this.showReaction("Você", emoji);
  }

  showReaction(from: string, emoji: string): void {
    this.deps.playSound("reaction");
    const id = ++this.reactionSeq;
    this.update({ reactions: [...this.state.reactions, { id, from, emoji }].slice(-MAX_REACTIONS) });
    setTimeout(() => this.update({ reactions: this.state.reactions.filter((r) => r.id !== id) }), REACTION_MS);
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

  bind(room: SdkRoom): void {
    const current = () => this.room === room;
    const on = (event: string, handler: (...args: never[]) => void) => room.on(event, handler);
    on(RoomEvents.ParticipantConnected, (p: SdkParticipant) => {
      if (!isScreenIdentity(p.identity)) this.deps.playSound("peer_join");
      this.adopt(p);
    });
    on(RoomEvents.ParticipantDisconnected, (p: SdkParticipant) => {
      const id = baseIdentity(p.identity);
      const s = this.state;
      if (isScreenIdentity(p.identity)) {
        this.update({ remoteSharing: without(s.remoteSharing, id), screens: without(s.screens, id), watching: without(s.watching, id) });
        return;
      }
      this.deps.playSound("peer_leave");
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
      const s = this.state;
      this.update({ remoteSharing: without(s.remoteSharing, id), screens: without(s.screens, id), watching: without(s.watching, id) });
    });
    on(RoomEvents.TrackSubscribed, (t: SdkTrack, pub: SdkPublication, p: SdkParticipant) => this.onTrack(t, pub, p, true));
    on(RoomEvents.TrackUnsubscribed, (t: SdkTrack, pub: SdkPublication, p: SdkParticipant) => this.onTrack(t, pub, p, false));
    const muteChange = (muted: boolean) => (pub: SdkPublication, p: SdkParticipant) => {
      if (p.identity === this.myId || effectiveSource(pub, p) !== "microphone") return;
      this.update({ muted: { ...this.state.muted, [baseIdentity(p.identity)]: muted } });
    };
    on(RoomEvents.TrackMuted, muteChange(true));
    on(RoomEvents.TrackUnmuted, muteChange(false));
    on(RoomEvents.ActiveSpeakersChanged, (speakers: SdkParticipant[]) => {
      const speaking: Record<string, true> = {};
      for (const s of speakers) speaking[s.identity] = true;
      this.update({ speaking });
    });
    on(RoomEvents.DataReceived, (payload: Uint8Array, p: SdkParticipant | undefined, _kind: unknown, topic: string | undefined) =>
      this.onData(payload, p, topic),
    );
    on(RoomEvents.ConnectionStateChanged, (state: string) => {
      if (current()) this.update({ reconnecting: state === "reconnecting" || state === "signalReconnecting" });
    });
    on(RoomEvents.Disconnected, () => {
      if (!current() || !this.state.joined) return;
      const { squadId, channelId } = this.state;
      if (squadId) this.deps.realtimeSend({ type: "ptt.leave", squadId, channelId });
      void this.teardown().then(() => this.replace({ ...initialVoiceState(), error: ROOM_DROPPED }));
    });
  }

  adopt(participant: SdkParticipant): void {
    const screen = isScreenIdentity(participant.identity);
    const id = baseIdentity(participant.identity);
    if (screen && id === this.myId) return;
    if (!screen && !this.state.peers.some((p) => p.id === id)) {
      this.update({ peers: [...this.state.peers, { id, username: participant.name || participant.identity }] });
    }
    for (const pub of participant.trackPublications.values()) this.onPublished(pub, participant);
  }

  onPublished(pub: SdkPublication, participant: SdkParticipant): void {
    const id = baseIdentity(participant.identity);
    if (id === this.myId) return;
    const source = effectiveSource(pub, participant);
    if (source === "microphone") {
      pub.setSubscribed?.(true);
      this.update({ muted: { ...this.state.muted, [id]: pub.isMuted } });
    } else if (source === "screen_share") {
      this.update({ remoteSharing: { ...this.state.remoteSharing, [id]: true } });
      pub.setSubscribed?.(true);
      pub.setVideoQuality?.(this.state.watching[id] ? VideoQuality.HIGH : VideoQuality.LOW);
    } else if (source === "screen_share_audio" && this.state.watching[id]) {
      pub.setSubscribed?.(true);
    }
  }

  onTrack(track: SdkTrack, pub: SdkPublication, participant: SdkParticipant, subscribed: boolean): void {
    const id = baseIdentity(participant.identity);
    const source = effectiveSource(pub, participant);
    if (source === "microphone") {
      if (subscribed) this.update({ streams: { ...this.state.streams, [id]: new MediaStream([track.mediaStreamTrack]) } });
      else this.update({ streams: without(this.state.streams, id) });
      return;
    }
    if (source !== "screen_share" && source !== "screen_share_audio") return;
    const existing = this.state.screens[id];
    if (subscribed) {
      if (source === "screen_share" && track.receiver) this.setPlayoutTarget(track.receiver);
      const tracks = existing ? existing.getTracks().filter((t) => t !== track.mediaStreamTrack) : [];
      this.update({ screens: { ...this.state.screens, [id]: new MediaStream([...tracks, track.mediaStreamTrack]) } });
      return;
    }
    if (!existing) return;
    const rest = existing.getTracks().filter((t) => t !== track.mediaStreamTrack);
    const screens = rest.some((t) => t.kind === "video") ? { ...this.state.screens, [id]: new MediaStream(rest) } : without(this.state.screens, id);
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
    const s = this.state;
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
  private lastShareSample: RateSample | null = null;
  private readonly lastWatchSample = new Map<string, RateSample>();

  /** The own browser share's sent video; the Divod share has its engine's own statistics. */
  async shareStats(): Promise<VideoStats | null> {
    const sender = this.screenPubs.find((p) => p.source === "screen_share")?.track?.sender;
    if (!sender) return null;
    return readVideoStats(await sender.getStats(), "outbound-rtp", this.lastShareSample, (s) => (this.lastShareSample = s));
  }

  async watchStats(id: string): Promise<VideoStats | null> {
    const receiver = this.screenPublication(id)?.track?.receiver;
    if (!receiver) return null;
    const previous = this.lastWatchSample.get(id) ?? null;
    return readVideoStats(await receiver.getStats(), "inbound-rtp", previous, (s) => this.lastWatchSample.set(id, s));
  }

  setScreenQuality(id: string, quality: "auto" | "high" | "low"): void {
    this.screenPublication(id)?.setVideoQuality?.(quality === "low" ? VideoQuality.LOW : VideoQuality.HIGH);
    this.update({ quality: { ...this.state.quality, [id]: quality } });
  }

  // ---------------------------------------------------------------------------------------------------
  // The own browser share.

  async startSharing(profile?: ProfileName): Promise<void> {
    const room = this.room;
    if (!room || this.state.sharing || this.startingShare) return;
    this.startingShare = true;
    try {
      await this.startSharingNow(room, profile);
    } finally {
      this.startingShare = false;
    }
  }

  async startSharingNow(room: SdkRoom, profile?: ProfileName): Promise<void> {
    if (profile) storeScreenProfile(profile);
    const name = currentScreenProfile();
    const spec = profileOf(name);
    const prefs = readDesktopPrefs();
    let stream: MediaStream;
    try {
      stream = await this.deps.captureDisplay(name);
    } catch {
      return; // the user cancelled the system picker, or the capture is refused: nothing to say
    }
    if (this.room !== room) {
      // The room was left while the system picker was open.
      for (const track of stream.getTracks()) track.stop();
      return;
    }
    const video = stream.getVideoTracks()[0];
    if (!video) return;
    const audio = stream.getAudioTracks()[0];
    video.contentHint = contentHintFor(name);
    video.addEventListener("ended", () => void this.stopSharing());
    const published: SdkPublication[] = [];
    try {
      published.push(
        await room.localParticipant.publishTrack(video, {
          source: "screen_share",
          name: "screen",
          simulcast: true,
          screenShareSimulcastLayers: [{ width: 1280, height: 720, encoding: { maxBitrate: 2_500_000, maxFramerate: 60 } }],
          ...screenCodecOptions(prefs.screenCodec),
          screenShareEncoding: { maxBitrate: spec.kbps * 1000, maxFramerate: spec.fps, priority: "high" },
          degradationPreference: degradationFor(name),
        }),
      );
      if (audio) {
        published.push(
          await room.localParticipant.publishTrack(audio, {
            source: "screen_share_audio",
            name: "screen-audio",
            dtx: false,
            red: false,
            forceStereo: true,
            audioPreset: { maxBitrate: 128000 },
          }),
        );
      }
      if (prefs.shareAudio) {
        const appAudio = appAudioState();
        if (audio) {
          this.deps.toast(
            appAudio.mode === "app" ? "Transmitindo com o som do app compartilhado." : "Transmitindo com o som do PC (sem a voz da sala).",
            "info",
          );
        } else {
          this.deps.toast({ title: `Transmitindo sem som${appAudio.error ? `: ${appAudio.error}` : "."}`, kind: "error" });
        }
      }
      this.screenPubs = published;
      this.deps.playSound("stream_start");
      const settings = video.getSettings();
      this.update({
        sharing: true,
        shareProfile: name,
        localScreen: new MediaStream([video]),
        localSource: {
          kind: ((s) => (s === "monitor" || s === "window" || s === "browser" ? s : "unknown"))(
            (settings as { displaySurface?: string }).displaySurface,
          ),
          label: video.label,
          width: settings.width ?? spec.width ?? 0,
          height: settings.height ?? spec.height ?? 0,
          fps: Math.round(settings.frameRate ?? spec.fps),
        },
      });
    } catch (error) {
      for (const pub of published) {
        if (pub.track) await room.localParticipant.unpublishTrack(pub.track, true).catch(() => {});
      }
      for (const track of stream.getTracks()) track.stop();
      this.update({ error: message(error instanceof Error ? error : null, SHARE_FAILED) });
    }
  }

  async stopSharing(): Promise<void> {
    if (this.state.nativeShare) return this.stopNativeSharing();
    const pubs = this.screenPubs;
    this.screenPubs = [];
    const room = this.room;
    for (const pub of pubs) {
      if (pub.track) {
        await room?.localParticipant.unpublishTrack(pub.track, true).catch(() => {});
        pub.track.stop();
      }
    }
    for (const track of this.state.localScreen?.getTracks() ?? []) track.stop();
    if (this.state.sharing) this.deps.playSound("stream_stop");
    this.update({ sharing: false, localScreen: null, localSource: null });
  }

  async setShareProfile(name: ProfileName): Promise<void> {
    storeScreenProfile(name);
    const pub = this.screenPubs.find((p) => p.source === "screen_share");
    if (!pub?.track) {
      this.update({ shareProfile: name });
      return;
    }
    const spec = profileOf(name);
    const track = pub.track.mediaStreamTrack;
    track.contentHint = contentHintFor(name);
    const constraints: MediaTrackConstraints = { frameRate: { ideal: spec.fps, max: spec.fps } };
    if (spec.width !== null && spec.height !== null) {
      constraints.width = { ideal: spec.width };
      constraints.height = { ideal: spec.height };
    }
    await track.applyConstraints(constraints).catch(() => {});
    const sender = pub.track.sender;
    if (sender) {
      try {
        const params = sender.getParameters();
        const top = params.encodings.at(-1);
        if (top) {
          top.maxBitrate = spec.kbps * 1000;
          top.maxFramerate = spec.fps;
        }
        (params as RTCRtpSendParameters & { degradationPreference?: RTCDegradationPreference }).degradationPreference = degradationFor(name);
        await sender.setParameters(params).catch(() => {});
      } catch {
        // a sender that refuses keeps its old limits
      }
    }
    const settings = track.getSettings();
    const source = this.state.localSource;
    this.update({
      shareProfile: name,
      localSource: source
        ? { ...source, width: settings.width ?? source.width, height: settings.height ?? source.height, fps: Math.round(settings.frameRate ?? spec.fps) }
        : null,
    });
  }

  // ---------------------------------------------------------------------------------------------------
  // The own Divod stream.

  async startNativeSharing(monitor: MonitorInfo, profile?: ProfileName, window: WindowInfo | null = null): Promise<void> {
    const squadId = this.state.squadId;
    const room = this.room;
    if (!room || !squadId || this.state.sharing || this.startingShare) return;
    this.startingShare = true;
    try {
      if (profile) storeScreenProfile(profile);
      const name = currentScreenProfile();
      const spec = profileOf(name);
      const prefs = readDesktopPrefs();
      try {
        await this.deps.ensureEngine((text) => this.room === room && this.update({ engineStatus: text }));
        // Leaving the room while the engine was prepared ends the start; nothing was started yet.
        if (this.room !== room) return;
        this.update({ engineStatus: "Ligando o motor de transmissão…" });
        const channelId = this.state.channelId;
        const grant = await this.deps.request<{ url: string; streamKey: string }>(`/squads/${encodeURIComponent(squadId)}/voice/stream`, {
          method: "POST",
          body: channelId ? { channelId } : {},
        });
        if (this.room !== room) {
          this.releaseStream(squadId);
          return;
        }
        const options = buildStreamOptions(grant, monitor, spec, prefs, window);
        // The events of this stream only: a room left or a stream stopped meanwhile has nothing more to do.
        const stream = {};
        this.activeStream = stream;
        const live = () => this.activeStream === stream && this.state.nativeShare;
        const encoder = await this.deps.startNativeStream(
          options,
          (stats) => {
            if (live()) this.update({ nativeStats: stats });
          },
          (error) => {
            if (!live() || this.stoppingNative) return;
            void this.stopSharing().then(() => this.update({ error: endedText(error) }));
          },
        );
        if (this.activeStream !== stream) {
          // The room was left while the engine started: the stream must not outlive it.
          await this.deps.stopNativeStream();
          this.releaseStream(squadId);
          return;
        }
        this.deps.playSound("stream_start");
        if (prefs.replayBuffer) this.deps.setClipHotkey(true);
        this.deps.toast(divodStartedText(encoder, spec.fps, prefs.shareAudio), "info");
        this.update({
          sharing: true,
          nativeShare: true,
          nativeStats: null,
          engineStatus: null,
          shareProfile: name,
          localScreen: null,
          localSource: divodLocalSource(monitor, spec, window),
        });
      } catch (error) {
        this.activeStream = null;
        await this.deps.stopNativeStream();
        this.releaseStream(squadId);
        this.update({ engineStatus: null, error: message(error, SHARE_FAILED) });
      }
    } finally {
      this.startingShare = false;
    }
  }

  // Set while a user's stop awaits the engine: the engine's own "ended" arrives meanwhile and must not
  // start a second stop.
  private stoppingNative = false;
  // The running Divod stream's own mark; its engine events act only while it is still the one.
  private activeStream: object | null = null;

  private async stopNativeSharing(): Promise<void> {
    if (this.stoppingNative) return;
    this.stoppingNative = true;
    try {
      this.deps.setClipHotkey(false);
      await this.deps.stopNativeStream();
      this.activeStream = null;
      this.releaseStream(this.state.squadId);
      this.deps.playSound("stream_stop");
      this.update({ sharing: false, nativeShare: false, nativeStats: null, localScreen: null, localSource: null });
    } finally {
      this.stoppingNative = false;
    }
  }

  private releaseStream(squadId: string | null): void {
    if (!squadId) return;
    this.deps.request(`/squads/${encodeURIComponent(squadId)}/voice/stream`, { method: "DELETE" }).catch(() => {});
  }
}

export const voiceRoom = new VoiceRoom();

// Nobody stays in a room after their sign-in ends (also when the service revoked it): the room is left before
// the token goes, so its stream record is deleted with it; the user record's end is the last resort.
onBeforeSignOut(() => voiceRoom.leaveIfInRoom());
onSignedInUser((user) => {
  if (!user) void voiceRoom.leaveIfInRoom();
});
