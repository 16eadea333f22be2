// The user's own screen share through the browser's capture: publishing the screen (and its sound) in the
// voice room, changing its profile while it runs, its statistics and its end.
import { appAudioState } from "../sharing/appAudio";
import { type ProfileName, contentHintFor, currentScreenProfile, degradationFor, profileOf, screenCodecOptions } from "../sharing/profiles";
import { readDesktopPrefs, storeScreenProfile } from "../prefs/desktopPrefs";
import type { SdkPublication, SdkRoom } from "./sdk";
import { SHARE_FAILED, type ShareHost, errorText } from "./shareHost";
import { type RateSample, type VideoStats, readVideoStats } from "./videoStats";

export class BrowserShare {
  private publications: SdkPublication[] = [];
  // The previous byte counts, so that a rate comes from the difference between two reads.
  private lastSample: RateSample | null = null;

  constructor(
    private readonly host: ShareHost,
    private readonly onEnded: () => void,
  ) {}

  /** Captures and publishes in `room`; the caller keeps a second start out while this one runs. */
  async start(room: SdkRoom, profile?: ProfileName): Promise<void> {
    const { deps } = this.host;
    if (profile) storeScreenProfile(profile);
    const name = currentScreenProfile();
    const spec = profileOf(name);
    const prefs = readDesktopPrefs();
    let stream: MediaStream;
    try {
      stream = await deps.captureDisplay(name);
    } catch {
      return; // the user cancelled the system picker, or the capture is refused: nothing to say
    }
    if (this.host.currentRoom() !== room) {
      // The room was left while the system picker was open.
      for (const track of stream.getTracks()) track.stop();
      return;
    }
    const video = stream.getVideoTracks()[0];
    if (!video) return;
    const audio = stream.getAudioTracks()[0];
    video.contentHint = contentHintFor(name);
    video.addEventListener("ended", () => this.onEnded());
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
          deps.toast(
            appAudio.mode === "app" ? "Transmitindo com o som do app compartilhado." : "Transmitindo com o som do PC (sem a voz da sala).",
            "info",
          );
        } else {
          deps.toast({ title: `Transmitindo sem som${appAudio.error ? `: ${appAudio.error}` : "."}`, kind: "error" });
        }
      }
      this.publications = published;
      deps.playSound("stream_start");
      const settings = video.getSettings();
      this.host.update({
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
      this.host.update({ error: errorText(error instanceof Error ? error : null, SHARE_FAILED) });
    }
  }

  async stop(): Promise<void> {
    const pubs = this.publications;
    this.publications = [];
    const room = this.host.currentRoom();
    for (const pub of pubs) {
      // The SDK takes the track off its publication when it unpublishes it.
      const track = pub.track;
      if (track) {
        await room?.localParticipant.unpublishTrack(track, true).catch(() => {});
        track.stop();
      }
    }
    const state = this.host.state();
    for (const track of state.localScreen?.getTracks() ?? []) track.stop();
    if (state.sharing) this.host.deps.playSound("stream_stop");
    this.host.update({ sharing: false, localScreen: null, localSource: null });
  }

  /** Stops the tracks without a word to the room, which is being left. */
  teardown(): void {
    for (const track of this.host.state().localScreen?.getTracks() ?? []) track.stop();
    for (const pub of this.publications) pub.track?.stop();
    this.publications = [];
  }

  async setProfile(name: ProfileName): Promise<void> {
    storeScreenProfile(name);
    const pub = this.publications.find((p) => p.source === "screen_share");
    if (!pub?.track) {
      this.host.update({ shareProfile: name });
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
    const source = this.host.state().localSource;
    this.host.update({
      shareProfile: name,
      localSource: source
        ? { ...source, width: settings.width ?? source.width, height: settings.height ?? source.height, fps: Math.round(settings.frameRate ?? spec.fps) }
        : null,
    });
  }

  /** The share's sent video; the Divod share has its engine's own statistics. */
  async stats(): Promise<VideoStats | null> {
    const sender = this.publications.find((p) => p.source === "screen_share")?.track?.sender;
    if (!sender) return null;
    return readVideoStats(await sender.getStats(), "outbound-rtp", this.lastSample, (s) => (this.lastSample = s));
  }
}
