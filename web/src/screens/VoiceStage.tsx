// The joined voice stage: the strip with the user's own share and the streams being watched, the grid of
// member tiles with the offers of streams not watched yet, the floating reactions and the clips saved here.
import { useEffect, useRef, useState } from "react";
import { everyWhileShown, pageVisibility } from "../page/visibility";
import { Avatar } from "../ui/Avatar";
import { Icon } from "../ui/Icon";
import { profileOf, screenProfiles, type ProfileName } from "../sharing/profiles";
import { divodVideoStats } from "../stream/options";
import { readAudioPrefs } from "../prefs/audioPrefs";
import { CLIP_SHORTCUT } from "../voice/clipHotkey";
import { readDesktopPrefs } from "../prefs/desktopPrefs";
import { type StageLayout, type StageTile, spacedShortcut } from "../voice/stageLayout";
import { type VideoStats, gpuLabel, statsLineText, statsLineTone } from "../voice/videoStats";
import type { VoiceState } from "../voice/VoiceRoom";

export interface StageOps {
  watch(id: string, on: boolean): void;
  setScreenQuality(id: string, quality: "auto" | "high" | "low"): void;
  setVolume(id: string, value: number): void;
  setShareProfile(name: ProfileName): Promise<void>;
  startSharing(profile?: ProfileName): Promise<void>;
  stopSharing(): Promise<void>;
  shareStats(): Promise<VideoStats | null>;
  watchStats(id: string): Promise<VideoStats | null>;
}

const STATS_EVERY_MS = 2000;

/** Reads at once and every 2 s while shown; shows nothing without a sample, and nothing when a read fails. */
export function StatsLine({ read }: { read: () => Promise<VideoStats | null> }) {
  const [stats, setStats] = useState<VideoStats | null>(null);
  const reader = useRef(read);
  reader.current = read;
  useEffect(() => {
    let alive = true;
    const poll = () =>
      reader
        .current()
        .then((s) => alive && setStats(s))
        .catch(() => alive && setStats(null));
    // Nobody reads the line of a hidden page: it is read again the moment the page is shown.
    if (!pageVisibility.hidden) void poll();
    const stop = everyWhileShown(() => void poll(), STATS_EVERY_MS);
    return () => {
      alive = false;
      stop();
    };
  }, []);
  return stats ? <StatsText stats={stats} /> : null;
}

/** One statistics line; nothing while the video has no size. */
function StatsText({ stats }: { stats: VideoStats }) {
  if (stats.width === 0) return null;
  const tone = statsLineTone(stats);
  return (
    <span className={`share-stats${tone ? ` ${tone}` : ""}`} title={stats.implementation}>
      {statsLineText(stats, gpuLabel())}
    </span>
  );
}

const SOURCE_KINDS = { monitor: "Tela inteira", window: "Janela", browser: "Aba do navegador", unknown: "Tela" } as const;
const DUCKED = 0.35;

/** Plays a media stream in a video element; nothing is created for the stream besides the element. */
function StreamVideo({ stream, muted, volume = 1, label }: { stream: MediaStream; muted: boolean; volume?: number; label: string }) {
  const ref = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.srcObject = stream;
    const sink = readAudioPrefs().outputDeviceId;
    const withSink = el as HTMLVideoElement & { setSinkId?: (id: string) => Promise<void> };
    if (!muted && sink && typeof withSink.setSinkId === "function") withSink.setSinkId(sink).catch(() => {});
    void el.play().catch(() => {});
  }, [stream, muted]);
  useEffect(() => {
    if (ref.current) ref.current.volume = Math.min(1, Math.max(0, volume));
  }, [volume]);
  return <video ref={ref} className="stage-video" autoPlay playsInline muted={muted} aria-label={label} />;
}

export function StageGrid({ layout, state, ops }: { layout: StageLayout; state: VoiceState; ops: StageOps }) {
  return (
    <div className={`stage-grid stage-grid-${layout.gridSize}`} role="list" aria-label="Pessoas na sala">
      {layout.tiles.map((tile) => (
        <MemberTile key={tile.id} tile={tile} volume={state.volumes[tile.id] ?? 1} onVolume={(v) => ops.setVolume(tile.id, v)} />
      ))}
      {layout.offers.map((offer) => (
        <OfferCard key={offer.id} username={offer.username} stream={state.screens[offer.id] ?? null} onWatch={() => ops.watch(offer.id, true)} />
      ))}
    </div>
  );
}

function MemberTile({ tile, volume, onVolume }: { tile: StageTile; volume: number; onVolume: (v: number) => void }) {
  return (
    <div role="listitem" className={`stage-tile panel${tile.speaking ? " speaking" : ""}`} aria-label={tile.username}>
      <Avatar name={tile.username} size={56} />
      <span className="stage-tile-name">
        {tile.deafened ? <Icon name="headsetOff" size={14} /> : tile.muted ? <Icon name="micOff" size={14} /> : null}
        {tile.username}
        {tile.own ? " (você)" : ""}
        {tile.live ? <span className="live-chip">AO VIVO</span> : null}
      </span>
      {tile.own ? null : (
        <input
          type="range"
          min={0}
          max={1}
          step={0.05}
          value={volume}
          aria-label={`Volume de ${tile.username}`}
          onChange={(e) => onVolume(Number(e.currentTarget.value))}
        />
      )}
    </div>
  );
}

function OfferCard({ username, stream, onWatch }: { username: string; stream: MediaStream | null; onWatch: () => void }) {
  const hasVideo = Boolean(stream?.getVideoTracks().length);
  return (
    <section role="listitem" className="stage-offer panel" aria-label={`Transmissão de ${username}`}>
      <button type="button" className="stage-preview" aria-label={`Prévia da tela de ${username}`} onClick={onWatch}>
        {hasVideo && stream ? <StreamVideo stream={stream} muted label={`Prévia de ${username}`} /> : <Avatar name={username} size={56} />}
        <span className="live-chip">Ao vivo</span>
      </button>
      <strong>{username} está transmitindo</strong>
      <span className="muted">Prévia sem som. Assista para ver na qualidade cheia, com o som.</span>
      <button type="button" className="button primary" onClick={onWatch}>
        Assistir
      </button>
    </section>
  );
}

/** Whether the watched stream's sound gives way to a voice: anyone speaking but the streamer (the user included). */
export function ducked(speaking: Record<string, true>, streamer: string): boolean {
  return Object.keys(speaking).some((id) => id !== streamer);
}

export function WatchedCard({ id, username, state, ops }: { id: string; username: string; state: VoiceState; ops: StageOps }) {
  const cardRef = useRef<HTMLElement>(null);
  const videoBox = useRef<HTMLDivElement>(null);
  const [volume, setVolume] = useState(1);
  const stream = state.screens[id] ?? null;
  const hasSound = Boolean(stream?.getAudioTracks().length);
  const duck = readAudioPrefs().duckStreams && ducked(state.speaking, id);
  const fullScreen = () => {
    const card = cardRef.current;
    if (!card) return;
    if (document.fullscreenElement) void document.exitFullscreen().catch(() => {});
    else void card.requestFullscreen?.().catch(() => {});
  };
  const pip = () => {
    const video = videoBox.current?.querySelector("video");
    void video?.requestPictureInPicture?.().catch(() => {});
  };
  return (
    <section ref={cardRef} className="stage-watched panel" aria-label={`Tela de ${username}`} onDoubleClick={fullScreen}>
      <div ref={videoBox} className="stage-watched-video">
        {stream ? (
          <StreamVideo stream={stream} muted={!hasSound} volume={volume * (duck ? DUCKED : 1)} label={`Transmissão de ${username}`} />
        ) : (
          <p className="muted">Conectando à transmissão…</p>
        )}
        <span className="live-chip">{username}</span>
      </div>
      <strong>Tela de {username}</strong>
      <StatsLine read={() => ops.watchStats(id)} />
      <div className="stage-card-controls">
        {hasSound ? (
          <input
            type="range"
            min={0}
            max={1}
            step={0.05}
            value={volume}
            aria-label="Volume do som da transmissão"
            onChange={(e) => setVolume(Number(e.currentTarget.value))}
          />
        ) : null}
        <select
          aria-label="Qualidade"
          value={state.quality[id] ?? "high"}
          onChange={(e) => ops.setScreenQuality(id, e.currentTarget.value as "auto" | "high" | "low")}
        >
          <option value="auto">Qualidade automática</option>
          <option value="high">Alta</option>
          <option value="low">Economia de dados</option>
        </select>
        <button type="button" className="button" onClick={pip}>
          Janela flutuante
        </button>
        <button type="button" className="button" onClick={fullScreen}>
          Tela cheia
        </button>
        <button type="button" className="button" onClick={() => ops.watch(id, false)}>
          Parar de assistir
        </button>
      </div>
    </section>
  );
}

export function OwnDivodCard({ state, onStop, onClip }: { state: VoiceState; onStop: () => void; onClip: () => void }) {
  const source = state.localSource;
  const size = source ? `${source.width}×${source.height} · ${source.fps} fps · ${profileOf(state.shareProfile).label}` : "Preparando…";
  const replay = readDesktopPrefs().replayBuffer;
  return (
    <section className="own-share panel" aria-label="Sua transmissão">
      <span className="badge">Divod</span>
      <span>{source?.label ?? "Tela inteira"}</span>
      <span className="muted">Capturada e codificada direto na placa de vídeo, fora do navegador. Sem prévia aqui para não gastar a GPU do jogo.</span>
      <span className="live-chip">Ao vivo</span>
      <strong>Você está transmitindo no modo Divod</strong>
      <span className="muted">{size}</span>
      {state.nativeStats ? <StatsText stats={divodVideoStats(state.nativeStats, source)} /> : null}
      <div className="stage-card-controls">
        {replay ? (
          <button type="button" className="button" title={`Salvar os últimos 30 segundos (${spacedShortcut(CLIP_SHORTCUT)})`} onClick={onClip}>
            Salvar clipe
          </button>
        ) : null}
        <button type="button" className="button" onClick={onStop}>
          Parar
        </button>
      </div>
    </section>
  );
}

export function OwnBrowserCard({ state, ops }: { state: VoiceState; ops: StageOps }) {
  const source = state.localSource;
  const what = source
    ? `${SOURCE_KINDS[source.kind]}${source.kind === "window" ? ` · ${source.label}` : ""} · ${source.width}×${source.height} · ${source.fps} fps`
    : "Preparando a transmissão…";
  const swap = async () => {
    await ops.stopSharing();
    await ops.startSharing();
  };
  return (
    <section className="own-share panel" aria-label="Sua transmissão">
      {state.localScreen ? (
        <div className="stage-watched-video">
          <StreamVideo stream={state.localScreen} muted label="Prévia da sua tela" />
          <span className="live-chip">Ao vivo</span>
        </div>
      ) : null}
      <strong>Você está transmitindo</strong>
      <span className="muted">{what}</span>
      <StatsLine read={() => ops.shareStats()} />
      <select
        aria-label="Perfil da transmissão"
        title="Muda na hora, sem parar a transmissão"
        value={state.shareProfile}
        onChange={(e) => void ops.setShareProfile(e.currentTarget.value as ProfileName)}
      >
        {screenProfiles.map((p) => (
          <option key={p.name} value={p.name}>
            {p.label} · {p.hint}
          </option>
        ))}
      </select>
      <div className="stage-card-controls">
        <button type="button" className="button" onClick={() => void swap()}>
          Trocar o que transmito
        </button>
        <button type="button" className="button" onClick={() => void ops.stopSharing()}>
          Parar
        </button>
      </div>
    </section>
  );
}

export function FloatingReactions({ state }: { state: VoiceState }) {
  if (state.reactions.length === 0) return null;
  return (
    <ul className="stage-reactions" aria-label="Reações">
      {state.reactions.map((r) => (
        <li key={r.id}>
          <span className="stage-reaction-emoji">{r.emoji}</span> {r.from}
        </li>
      ))}
    </ul>
  );
}
