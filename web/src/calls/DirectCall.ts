// The page's one-to-one call: at most one call at a time, signalled with the Matrix VoIP room events through the
// direct chat and carried over a browser peer connection. Everything outside (sending events, media, the peer
// connection itself, power reasons) comes in through `CallDeps`, so the call's rules run the same in tests.
import { type ProfileName, degradationFor, profileOf } from "../sharing/profiles";
import {
  CAMERA_KBPS,
  CONNECT_LIMIT_MS,
  ENDED_LINGER_MS,
  INVITE_LIFETIME_MS,
  TEXTS,
  VERSION,
  hasVideoLine,
  initialCallState,
  newCallId,
  queuedCandidate,
  type CallDeps,
  type CallMode,
  type CallSignalIn,
  type CallState,
  type Mixer,
  type QueuedCandidate,
} from "./callState";

/** The invite's description of its streams (Matrix MSC3077): stream id → {purpose}. */
const STREAM_METADATA = "org.matrix.msc3077.sdp_stream_metadata";

/** Whether an invite's stream description names a screen share. */
export function offersScreen(metadata: unknown): boolean {
  if (typeof metadata !== "object" || metadata === null) return false;
  return Object.values(metadata as Record<string, unknown>).some(
    (entry) => typeof entry === "object" && entry !== null && (entry as { purpose?: unknown }).purpose === "m.screenshare",
  );
}

/** Thrown inside a start or an answer that a newer end overtook: its media is already released. */
class Superseded extends Error {}

// The invite or the answer did not go out: the call ends with its own words, not the send's (whose text
// speaks of chat messages and their "Reenviar").
class SignalRefused extends Error {}

type Listener = (state: CallState) => void;

export class DirectCall {
  state: CallState = initialCallState();
  screenProfile: ProfileName = "native";
  private readonly listeners = new Set<Listener>();
  private pc: RTCPeerConnection | null = null;
  private offerSdp: string | null = null;
  private pendingLocal: QueuedCandidate[] = [];
  private pendingRemote: QueuedCandidate[] = [];
  private descriptionSent = false;
  private remoteSet = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private lingerTimer: ReturnType<typeof setTimeout> | null = null;
  private cameraTrack: MediaStreamTrack | null = null;
  private screenTrack: MediaStreamTrack | null = null;
  private screenAudio: MediaStreamTrack | null = null;
  private mixer: Mixer | null = null;
  private micTrack: MediaStreamTrack | null = null;
  // Counts ends: media that arrives for a call that has ended since it was asked for is released at once.
  private generation = 0;
  private readonly deps: CallDeps;

  constructor(deps: CallDeps) {
    this.deps = deps;
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    listener(this.state);
    return () => {
      this.listeners.delete(listener);
    };
  }

  private update(patch: Partial<CallState>): void {
    this.state = { ...this.state, ...patch };
    const { phase, sharing } = this.state;
    const awake = phase === "outgoing" || phase === "connecting" || phase === "active";
    const live = phase === "connecting" || phase === "active";
    this.deps.power(awake, live ? (sharing ? 2 : 1) : 0);
    for (const listener of [...this.listeners]) listener(this.state);
  }

  private busy(): boolean {
    return this.state.phase !== "idle" && this.state.phase !== "ended";
  }

  private clearTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private limitConnecting(callId: string): void {
    this.clearTimer();
    this.timer = setTimeout(() => {
      if (this.state.phase === "connecting" && this.state.callId === callId) this.end("ice_failed", TEXTS.connectionFailed);
    }, CONNECT_LIMIT_MS);
  }

  private sendSignal(type: string, content: Record<string, unknown>): Promise<unknown> {
    const roomId = this.state.roomId;
    if (!roomId) return Promise.reject(new SignalRefused());
    return this.deps.send(roomId, type, content).catch(() => {
      throw new SignalRefused();
    });
  }

  // Media and connection ---------------------------------------------------------------------------------

  private guard<T extends MediaStream>(generation: number, stream: T): T {
    if (generation === this.generation) return stream;
    for (const track of stream.getTracks()) track.stop();
    throw new Superseded();
  }

  private async buildPeer(mode: CallMode): Promise<{ pc: RTCPeerConnection; local: MediaStream }> {
    const generation = this.generation;
    const mic = this.guard(generation, await this.deps.openMicrophone());
    const tracks = mic.getAudioTracks();
    this.micTrack = tracks[0] ?? null;
    const local = this.deps.newStream(tracks);
    // From here on, what this call holds is released by `end` through `local` and the track fields.
    this.state = { ...this.state, local };
    if (mode === "video") {
      const camera = this.guard(generation, await this.deps.openCamera());
      const track = camera.getVideoTracks()[0];
      if (track) {
        track.contentHint = "motion";
        this.cameraTrack = track;
        local.addTrack(track);
      }
    } else if (mode === "screen") {
      const track = await this.captureScreen(generation);
      if (track) local.addTrack(track);
    }
    const servers = await this.deps.iceServers();
    if (generation !== this.generation) throw new Superseded();
    const pc = this.deps.createPeer({ iceServers: servers, bundlePolicy: "max-bundle", iceCandidatePoolSize: 4 });
    this.pc = pc;
    for (const track of local.getTracks()) pc.addTrack(track, local);
    await this.limitAudio(pc);
    if (this.screenAudio) await this.attachScreenAudio();
    this.watch(pc);
    return { pc, local };
  }

  private async limitAudio(pc: RTCPeerConnection): Promise<void> {
    const sender = pc.getSenders().find((s) => s.track?.kind === "audio");
    if (!sender) return;
    try {
      const params = sender.getParameters();
      const encodings = params.encodings?.length ? params.encodings : [{}];
      params.encodings = encodings.map((e) => ({ ...e, maxBitrate: this.deps.micBitrate() }));
      await sender.setParameters(params);
    } catch {
      // the browser's own bitrate stays
    }
  }

  private watch(pc: RTCPeerConnection): void {
    pc.onicecandidate = (event) => {
      if (this.pc !== pc) return;
      const c = event.candidate;
      if (!c || !c.candidate) return;
      this.pendingLocal.push({ candidate: c.candidate, sdpMid: c.sdpMid ?? null, sdpMLineIndex: c.sdpMLineIndex ?? null });
      if (this.descriptionSent) this.flushLocal();
    };
    pc.ontrack = (event) => {
      if (this.pc !== pc) return;
      const stream = event.streams[0] ?? null;
      this.update({ remote: stream ?? this.state.remote, hasVideo: this.state.hasVideo || event.track.kind === "video" });
    };
    pc.onconnectionstatechange = () => {
      if (this.pc !== pc) return;
      if (pc.connectionState === "connected") {
        this.clearTimer();
        this.update({ phase: "active", connectedAt: this.state.connectedAt ?? Date.now() });
        void this.applyBitrate();
      } else if (pc.connectionState === "failed") {
        this.end("ice_failed", TEXTS.connectionFailed);
      }
    };
  }

  private async captureScreen(generation: number): Promise<MediaStreamTrack | null> {
    const stream = this.guard(generation, await this.deps.captureScreen(this.screenProfile));
    this.screenAudio = stream.getAudioTracks()[0] ?? null;
    const track = stream.getVideoTracks()[0] ?? null;
    if (!track) return null;
    track.contentHint = this.screenProfile === "sharp" ? "detail" : "motion";
    track.addEventListener("ended", () => {
      if (this.screenTrack === track) this.stopSharing();
    });
    this.screenTrack = track;
    return track;
  }

  private videoSender(): RTCRtpSender | null {
    return this.pc?.getSenders().find((s) => s.track?.kind === "video") ?? null;
  }

  private audioSender(): RTCRtpSender | null {
    return this.pc?.getSenders().find((s) => s.track?.kind === "audio") ?? null;
  }

  private async applyBitrate(): Promise<void> {
    const sender = this.videoSender();
    if (!sender) return;
    try {
      const sharing = this.state.sharing;
      const params = sender.getParameters();
      const kbps = sharing ? profileOf(this.screenProfile).kbps : CAMERA_KBPS;
      const encodings = params.encodings?.length ? params.encodings : [{}];
      params.encodings = encodings.map((e) => ({ ...e, maxBitrate: kbps * 1000 }));
      params.degradationPreference = sharing ? degradationFor(this.screenProfile) : "balanced";
      await sender.setParameters(params);
    } catch {
      // the browser's own limits stay
    }
  }

  private async attachScreenAudio(): Promise<void> {
    if (!this.screenAudio) return;
    this.mixer?.stop();
    this.mixer = this.deps.mix(this.micTrack, this.screenAudio);
    try {
      await this.audioSender()?.replaceTrack(this.mixer.track);
    } catch {
      // the microphone alone goes on
    }
  }

  private detachScreenAudio(): void {
    this.screenAudio?.stop();
    this.screenAudio = null;
    this.mixer?.stop();
    this.mixer = null;
    void this.audioSender()
      ?.replaceTrack(this.micTrack)
      .catch(() => {});
  }

  // Candidates -------------------------------------------------------------------------------------------

  private flushLocal(): void {
    const { roomId, callId } = this.state;
    if (!roomId || !callId || this.pendingLocal.length === 0) return;
    const candidates = this.pendingLocal;
    this.pendingLocal = [];
    void this.deps.send(roomId, "m.call.candidates", { call_id: callId, version: VERSION, candidates }).catch(() => {});
  }

  private flushRemote(): void {
    const pc = this.pc;
    if (!pc || !this.remoteSet) return;
    const queued = this.pendingRemote;
    this.pendingRemote = [];
    for (const c of queued) void pc.addIceCandidate(c).catch(() => {});
  }

  // Placing, answering, ending ---------------------------------------------------------------------------

  async start(roomId: string, peerMxid: string, peerName: string, mode: CallMode): Promise<void> {
    if (this.busy()) return;
    if (this.lingerTimer !== null) clearTimeout(this.lingerTimer);
    const callId = newCallId();
    this.update({
      ...initialCallState(),
      phase: "outgoing",
      callId,
      roomId,
      peerMxid,
      peerName,
      mode,
      hasVideo: mode !== "voice",
      sharing: mode === "screen",
    });
    try {
      const { pc, local } = await this.buildPeer(mode);
      this.update({ local });
      const offer = await pc.createOffer();
      await pc.setLocalDescription(offer);
      if (this.pc !== pc) throw new Superseded();
      await this.sendSignal("m.call.invite", {
        call_id: callId,
        version: VERSION,
        lifetime: INVITE_LIFETIME_MS,
        party_id: this.deps.ownDeviceId(),
        invitee: peerMxid,
        capabilities: { "m.call.transferee": false },
        offer: { type: "offer", sdp: pc.localDescription?.sdp ?? offer.sdp ?? "" },
        // What the stream carries, as Matrix calls say it: the callee then knows a screen from a camera.
        [STREAM_METADATA]: { [local.id]: { purpose: mode === "screen" ? "m.screenshare" : "m.usermedia" } },
      });
      if (this.pc !== pc) throw new Superseded();
      this.descriptionSent = true;
      this.flushLocal();
      this.timer = setTimeout(() => {
        if (this.state.phase === "outgoing" && this.state.callId === callId) this.end("invite_timeout", TEXTS.noAnswer);
      }, INVITE_LIFETIME_MS);
    } catch (error) {
      if (error instanceof Superseded || this.state.callId !== callId || !this.busy()) return;
      this.end(undefined, messageOf(error, TEXTS.startFailed));
    }
  }

  async accept(withVideo = false): Promise<void> {
    const { phase, roomId, callId } = this.state;
    const offer = this.offerSdp;
    if (phase !== "incoming" || !offer || !roomId || !callId) return;
    this.clearTimer();
    const mode: CallMode = withVideo && hasVideoLine(offer) ? "video" : "voice";
    this.update({ phase: "connecting", mode });
    this.limitConnecting(callId);
    try {
      const { pc, local } = await this.buildPeer(mode);
      this.update({ local });
      await pc.setRemoteDescription({ type: "offer", sdp: offer });
      this.remoteSet = true;
      this.flushRemote();
      const answer = await pc.createAnswer();
      await pc.setLocalDescription(answer);
      if (this.pc !== pc) throw new Superseded();
      await this.sendSignal("m.call.answer", {
        call_id: callId,
        version: VERSION,
        answer: { type: "answer", sdp: pc.localDescription?.sdp ?? answer.sdp ?? "" },
      });
      if (this.pc !== pc) throw new Superseded();
      this.descriptionSent = true;
      this.flushLocal();
    } catch (error) {
      if (error instanceof Superseded || this.state.callId !== callId || !this.busy()) return;
      this.end(undefined, messageOf(error, TEXTS.answerFailed));
    }
  }

  decline(): void {
    if (this.state.phase !== "incoming") return;
    this.end("user_busy", TEXTS.declined);
  }

  hangup(): void {
    if (!this.busy()) return;
    this.end(undefined, TEXTS.ended);
  }

  private end(reason: string | undefined, text: string, sendHangup = true): void {
    const { roomId, callId, local } = this.state;
    this.clearTimer();
    this.generation++;
    const pc = this.pc;
    this.pc = null;
    for (const track of local?.getTracks() ?? []) track.stop();
    this.screenTrack?.stop();
    this.cameraTrack?.stop();
    this.screenAudio?.stop();
    this.mixer?.stop();
    this.micTrack?.stop();
    this.screenTrack = null;
    this.cameraTrack = null;
    this.screenAudio = null;
    this.mixer = null;
    this.micTrack = null;
    try {
      pc?.close();
    } catch {
      // already closed
    }
    this.pendingLocal = [];
    this.pendingRemote = [];
    this.descriptionSent = false;
    this.remoteSet = false;
    this.offerSdp = null;
    this.update({ ...initialCallState(), phase: "ended", endReason: text });
    if (sendHangup && roomId && callId) {
      const content: Record<string, unknown> = { call_id: callId, version: VERSION };
      if (reason) content.reason = reason;
      void this.deps.send(roomId, "m.call.hangup", content).catch(() => {});
    }
    if (this.lingerTimer !== null) clearTimeout(this.lingerTimer);
    this.lingerTimer = setTimeout(() => {
      this.lingerTimer = null;
      if (this.state.phase === "ended") this.update(initialCallState());
    }, ENDED_LINGER_MS);
  }

  // Signals from the other side ----------------------------------------------------------------------------

  onSignal(signal: CallSignalIn): void {
    const c = signal.content;
    const callId = c.call_id;
    if (typeof callId !== "string") return;
    if (signal.type === "m.call.invite") {
      this.onInvite(signal, callId);
      return;
    }
    // Only the person this call is with speaks for it.
    if (callId !== this.state.callId || signal.sender !== this.state.peerMxid || signal.roomId !== this.state.roomId) return;
    switch (signal.type) {
      case "m.call.answer":
        void this.onAnswer(c);
        break;
      case "m.call.candidates":
        if (Array.isArray(c.candidates)) {
          for (const item of c.candidates as unknown[]) {
            const q = queuedCandidate(item);
            if (q) this.pendingRemote.push(q);
          }
        }
        this.flushRemote();
        break;
      case "m.call.hangup":
      case "m.call.reject":
        // A connection that failed on the other side failed for both: the same words on both sides.
        this.end(
          undefined,
          c.reason === "user_busy" ? TEXTS.busyOrDeclined : c.reason === "ice_failed" ? TEXTS.connectionFailed : TEXTS.ended,
          false,
        );
        break;
    }
  }

  private onInvite(signal: CallSignalIn, callId: string): void {
    const c = signal.content;
    const lifetime = typeof c.lifetime === "number" ? c.lifetime : INVITE_LIFETIME_MS;
    const offer = c.offer as { sdp?: unknown } | undefined;
    const sdp = typeof offer === "object" && offer !== null && typeof offer.sdp === "string" ? offer.sdp : null;
    if (!sdp) return;
    const expires = signal.ts + lifetime;
    if (expires <= Date.now()) return;
    // An invite in a shared room that names someone else is not for this user.
    const me = this.deps.ownUserId();
    if (typeof c.invitee === "string" && me && c.invitee !== me) return;
    if (this.busy()) {
      if (callId === this.state.callId) return;
      void this.deps
        .send(signal.roomId, "m.call.hangup", { call_id: callId, version: VERSION, reason: "user_busy" })
        .catch(() => {});
      return;
    }
    if (this.lingerTimer !== null) clearTimeout(this.lingerTimer);
    this.generation++;
    this.offerSdp = sdp;
    const peerName = this.deps.memberName(signal.roomId, signal.sender);
    this.update({
      ...initialCallState(),
      phase: "incoming",
      callId,
      roomId: signal.roomId,
      peerMxid: signal.sender,
      peerName,
      hasVideo: hasVideoLine(sdp),
      ...(offersScreen(c[STREAM_METADATA]) ? { mode: "screen" as const } : {}),
    });
    this.deps.notify("Chamada no Mirevalta", `${peerName} está ligando`);
    this.timer = setTimeout(
      () => {
        if (this.state.phase === "incoming" && this.state.callId === callId) this.end(undefined, TEXTS.missed, false);
      },
      Math.max(0, expires - Date.now()),
    );
  }

  private async onAnswer(c: Record<string, unknown>): Promise<void> {
    const answer = c.answer as { sdp?: unknown } | undefined;
    const sdp = typeof answer === "object" && answer !== null && typeof answer.sdp === "string" ? answer.sdp : null;
    const pc = this.pc;
    if (!sdp || !pc || pc.localDescription?.type !== "offer" || this.remoteSet || !this.state.callId) return;
    this.limitConnecting(this.state.callId);
    this.update({ phase: "connecting" });
    try {
      await pc.setRemoteDescription({ type: "answer", sdp });
    } catch {
      if (this.pc === pc) this.end(undefined, TEXTS.connectFailed);
      return;
    }
    if (this.pc !== pc) return;
    this.remoteSet = true;
    this.flushRemote();
  }

  // Microphone and sharing -------------------------------------------------------------------------------

  setMic(on: boolean): void {
    for (const track of this.state.local?.getAudioTracks() ?? []) track.enabled = on;
    if (this.micTrack) this.micTrack.enabled = on;
    this.update({ micOn: on });
  }

  async startSharing(): Promise<boolean> {
    const sender = this.videoSender();
    if (!sender || this.state.sharing) return false;
    const generation = this.generation;
    let track: MediaStreamTrack | null = null;
    try {
      track = await this.captureScreen(generation);
      if (!track) return false;
      await sender.replaceTrack(track);
      if (this.screenAudio) await this.attachScreenAudio();
      // The picture-in-picture shows what goes out: the screen in place of the camera.
      const local = this.state.local;
      if (local && this.cameraTrack) local.removeTrack(this.cameraTrack);
      local?.addTrack(track);
      this.update({ sharing: true });
      await this.applyBitrate();
      return true;
    } catch {
      // A capture that could not go out is not kept running.
      if (track && this.screenTrack === track && !this.state.sharing) {
        this.screenTrack = null;
        track.stop();
        this.detachScreenAudio();
      }
      return false;
    }
  }

  stopSharing(): void {
    const track = this.screenTrack;
    this.screenTrack = null;
    track?.stop();
    this.detachScreenAudio();
    const local = this.state.local;
    if (local && track) local.removeTrack(track);
    const sender = this.videoSender();
    if (this.cameraTrack) {
      local?.addTrack(this.cameraTrack);
      if (sender) void sender.replaceTrack(this.cameraTrack).catch(() => {});
    }
    this.update({ sharing: false });
    void this.applyBitrate();
  }
}

function messageOf(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}
