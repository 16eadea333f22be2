// The voice room's own controls: joining, the microphone, deafening, sharing (with the share picker), the
// user's own share with the Divod statistics, leaving, and the room's error line. The stage with the members'
// tiles and the streams comes in a later version and says so.
import { useEffect, useRef, useState } from "react";
import { Icon } from "../service/Icon";
import { SharePicker } from "../sharing/SharePicker";
import { profileOf } from "../sharing/profiles";
import { divodStatsText } from "../stream/options";
import { readDesktopPrefs } from "../voice/desktopPrefs";
import { type VoiceState, voiceRoom } from "../voice/VoiceRoom";
import "./voiceRoom.css";

export const STAGE_LATER = "O palco da sala de voz ainda não está disponível nesta versão.";

export interface VoiceRoomScreenProps {
  squadId: string;
  ownId: string;
  /** null: the squad's default voice room. */
  channelId: string | null;
  channelName: string | null;
  room?: VoiceRoomOps;
}

type VoiceRoomOps = Pick<
  typeof voiceRoom,
  "subscribe" | "join" | "leave" | "setMic" | "setDeafened" | "startSharing" | "startNativeSharing" | "stopSharing"
>;

/** The room's state for rendering, and a reader of the newest one for handlers that act after a change. */
function useRoomState(room: VoiceRoomOps): [VoiceState, () => VoiceState] {
  const [state, setState] = useState<VoiceState | null>(null);
  const latest = useRef<VoiceState | null>(null);
  useEffect(
    () =>
      room.subscribe((s) => {
        latest.current = s;
        setState(s);
      }),
    [room],
  );
  const current = state ?? voiceRoom.state;
  return [current, () => latest.current ?? current];
}

export function VoiceRoomScreen({ squadId, ownId, channelId, channelName, room = voiceRoom }: VoiceRoomScreenProps) {
  const [state, newest] = useRoomState(room);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [closedError, setClosedError] = useState<string | null>(null);
  const here = state.squadId === squadId && state.channelId === channelId;
  const inHere = here && state.joined;
  const joiningHere = here && state.joining;

  useEffect(() => {
    if (!state.joined || state.sharing) setPickerOpen(false);
  }, [state.joined, state.sharing]);

  const error = state.error && state.error !== closedError ? state.error : null;
  const errorLine = error ? (
    <button type="button" className="page-line error" role="alert" title="Clique para fechar" onClick={() => setClosedError(error)}>
      {error}
    </button>
  ) : null;

  if (!inHere) {
    const elsewhere = state.joined || (state.joining && !here);
    const label = joiningHere ? "Entrando…" : elsewhere ? `Mudar para ${channelName || "esta sala"}` : "Entrar na chamada de voz";
    return (
      <div className="voice-room">
        {errorLine}
        <StageLater />
        <div className="voice-lobby">
          <button type="button" className="button primary" disabled={joiningHere || state.joining} onClick={() => void room.join(squadId, ownId, channelId)}>
            {label}
          </button>
        </div>
      </div>
    );
  }

  const prefs = readDesktopPrefs();
  const status = state.engineStatus ?? (state.reconnecting ? "Reconectando…" : prefs.pttEnabled ? `Segure ${prefs.pttKey} para falar` : null);
  const toggleMic = () => {
    if (state.deafened) room.setDeafened(false);
    // Undeafening may have given the microphone back already: toggle what it is now.
    room.setMic(!newest().micOn);
  };

  return (
    <div className="voice-room">
      {errorLine}
      <StageLater />
      {state.sharing ? <OwnShare state={state} onStop={() => void room.stopSharing()} /> : null}
      <div className="voice-dock" role="toolbar" aria-label="Controles da voz">
        {status ? (
          <p className="voice-status" role="status">
            {status}
          </p>
        ) : null}
        <div className="voice-buttons">
          <button type="button" className="button" aria-pressed={!state.micOn} onClick={toggleMic}>
            <Icon name="mic" size={16} />
            {state.micOn ? "Silenciar microfone" : "Ativar microfone"}
          </button>
          <button type="button" className="button" aria-pressed={state.deafened} onClick={() => room.setDeafened(!state.deafened)}>
            <Icon name="headset" size={16} />
            {state.deafened ? "Voltar a ouvir" : "Ensurdecer"}
          </button>
          <div className="voice-share">
            <button
              type="button"
              className="button"
              aria-expanded={state.sharing ? undefined : pickerOpen}
              onClick={() => (state.sharing ? void room.stopSharing() : setPickerOpen(!pickerOpen))}
            >
              <Icon name="screen" size={16} />
              {state.sharing ? "Parar transmissão" : "Transmitir a tela"}
            </button>
          </div>
          <button type="button" className="button danger" onClick={() => void room.leave()}>
            Sair da chamada
          </button>
        </div>
        {pickerOpen ? (
          <SharePicker
            current={state.shareProfile}
            onClose={() => setPickerOpen(false)}
            onBrowserShare={(profile) => void room.startSharing(profile)}
            onDivodShare={(monitor, profile, window) => void room.startNativeSharing(monitor, profile, window)}
          />
        ) : null}
      </div>
    </div>
  );
}

function StageLater() {
  return (
    <div className="not-available-note" role="note">
      <Icon name="clock" size={24} />
      <p>{STAGE_LATER}</p>
    </div>
  );
}

function OwnShare({ state, onStop }: { state: VoiceState; onStop: () => void }) {
  const source = state.localSource;
  if (state.nativeShare) {
    const size = source ? `${source.width}×${source.height} · ${source.fps} fps · ${profileOf(state.shareProfile).label}` : "Preparando…";
    return (
      <section className="own-share panel" aria-label="Sua transmissão">
        <span className="badge">Divod</span>
        <strong>Você está transmitindo no modo Divod</strong>
        <span>{source?.label ?? "Tela inteira"}</span>
        <span className="muted">{size}</span>
        {state.nativeStats ? <span className="share-stats">{divodStatsText(state.nativeStats, source)}</span> : null}
        <button type="button" className="button" onClick={onStop}>
          Parar
        </button>
      </section>
    );
  }
  const kinds = { monitor: "Tela inteira", window: "Janela", browser: "Aba do navegador", unknown: "Tela" } as const;
  const what = source
    ? `${kinds[source.kind]}${source.kind === "window" ? ` · ${source.label}` : ""} · ${source.width}×${source.height} · ${source.fps} fps`
    : "Preparando a transmissão…";
  return (
    <section className="own-share panel" aria-label="Sua transmissão">
      <strong>Você está transmitindo</strong>
      <span className="muted">{what}</span>
      <button type="button" className="button" onClick={onStop}>
        Parar
      </button>
    </section>
  );
}
