// The user's own Divod stream: the native engine prepared, the stream's grant from the service, the engine
// started and stopped, its statistics and its end. Every await can meet a room left or a stream stopped
// meanwhile; each step goes on only while its room and its stream are still the current ones.
import type { MonitorInfo, WindowInfo } from "../shell/commands";
import { type ProfileName, currentScreenProfile, profileOf } from "../sharing/profiles";
import { buildStreamOptions, divodLocalSource, divodStartedText, endedText } from "../stream/options";
import { readDesktopPrefs, storeScreenProfile } from "../prefs/desktopPrefs";
import type { SdkRoom } from "./sdk";
import { SHARE_FAILED, type ShareHost, errorText } from "./shareHost";

export class NativeShare {
  // Set while a user's stop awaits the engine: the engine's own "ended" arrives meanwhile and must not
  // start a second stop.
  private stopping = false;
  // The running Divod stream's own mark; its engine events act only while it is still the one.
  private activeStream: object | null = null;

  constructor(
    private readonly host: ShareHost,
    private readonly onEnded: () => Promise<void>,
  ) {}

  /** Starts the stream for `room`; the caller keeps a second start out while this one runs. */
  async start(room: SdkRoom, squadId: string, monitor: MonitorInfo, profile?: ProfileName, window: WindowInfo | null = null): Promise<void> {
    const { deps } = this.host;
    if (profile) storeScreenProfile(profile);
    const name = currentScreenProfile();
    const spec = profileOf(name);
    const prefs = readDesktopPrefs();
    try {
      await deps.ensureEngine((text) => this.host.currentRoom() === room && this.host.update({ engineStatus: text }));
      // Leaving the room while the engine was prepared ends the start; nothing was started yet.
      if (this.host.currentRoom() !== room) return;
      this.host.update({ engineStatus: "Ligando o motor de transmissão…" });
      const channelId = this.host.state().channelId;
      const grant = await deps.request<{ url: string; streamKey: string }>(`/squads/${encodeURIComponent(squadId)}/voice/stream`, {
        method: "POST",
        body: channelId ? { channelId } : {},
      });
      if (this.host.currentRoom() !== room) {
        this.release(squadId);
        return;
      }
      const options = buildStreamOptions(grant, monitor, spec, prefs, window);
      // The events of this stream only: a room left or a stream stopped meanwhile has nothing more to do.
      const stream = {};
      this.activeStream = stream;
      const live = () => this.activeStream === stream && this.host.state().nativeShare;
      const encoder = await deps.startNativeStream(
        options,
        (stats) => {
          if (live()) this.host.update({ nativeStats: stats });
        },
        (error) => {
          if (!live() || this.stopping) return;
          void this.onEnded().then(() => this.host.update({ error: endedText(error) }));
        },
      );
      if (this.activeStream !== stream) {
        // The room was left while the engine started: the stream must not outlive it.
        await deps.stopNativeStream();
        this.release(squadId);
        return;
      }
      deps.playSound("stream_start");
      if (prefs.replayBuffer) deps.setClipHotkey(true);
      deps.toast(divodStartedText(encoder, spec.fps, prefs.shareAudio), "info");
      this.host.update({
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
      await deps.stopNativeStream();
      this.release(squadId);
      this.host.update({ engineStatus: null, error: errorText(error, SHARE_FAILED) });
    }
  }

  async stop(): Promise<void> {
    if (this.stopping) return;
    this.stopping = true;
    const { deps } = this.host;
    try {
      deps.setClipHotkey(false);
      await deps.stopNativeStream();
      this.activeStream = null;
      this.release(this.host.state().squadId);
      deps.playSound("stream_stop");
      this.host.update({ sharing: false, nativeShare: false, nativeStats: null, localScreen: null, localSource: null });
    } finally {
      this.stopping = false;
    }
  }

  /** The room is being left: the running stream's events stop counting, and a running stream ends. */
  teardown(): void {
    this.activeStream = null;
    const state = this.host.state();
    if (!state.nativeShare) return;
    void this.host.deps.stopNativeStream();
    this.host.deps.setClipHotkey(false);
    this.release(state.squadId);
  }

  private release(squadId: string | null): void {
    if (!squadId) return;
    this.host.deps.request(`/squads/${encodeURIComponent(squadId)}/voice/stream`, { method: "DELETE" }).catch(() => {});
  }
}
