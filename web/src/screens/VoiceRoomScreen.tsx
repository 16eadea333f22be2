// The squad's voice view: before joining, who is in the room and the join button; once joined, the stage
// (tiles, streams watched and offered, the user's own share, reactions, clips) and the dock of controls.
import { useEffect, useRef, useState } from "react";
import { ClipList } from "../clips/ClipList";
import { saveClipWithToast, setClipChatRoom } from "../clips/clips";
import { Avatar } from "../ui/Avatar";
import { Icon } from "../ui/Icon";
import { SharePicker } from "../sharing/SharePicker";
import { defaultChannel, useSquadChannels } from "../squads/channelStore";
import { readPeers, type Peer } from "../squads/types";
import { realtime } from "../realtime/realtime";
import { apiRequest } from "../service/api";
import { readDesktopPrefs } from "../prefs/desktopPrefs";
import { stageLayout } from "../voice/stageLayout";
import { type VoiceState, voiceRoom } from "../voice/VoiceRoom";
import { FloatingReactions, OwnBrowserCard, OwnDivodCard, StageGrid, WatchedCard } from "./VoiceStage";
import { isMiniMode, setMiniMode } from "../window/miniMode";
import { useMiniMode } from "../window/useMiniMode";
import "./voiceRoom.css";

export const REACTIONS = ["👏", "😂", "🔥", "👍", "GG", "😮"] as const;

export interface VoiceRoomScreenProps {
  squadId: string;
  squadName?: string;
  ownId: string;
  ownName?: string;
  /** null: the squad's default voice room. */
  channelId: string | null;
  channelName: string | null;
  /** The Matrix room of the squad's chat beside the stage, where clips can be sent. */
  chatRoomId?: string | null;
  /** Opens the voice-invite dialog; without one the lone user's card only says what to do. */
  onInvite?: () => void;
  room?: VoiceRoomOps;
}

type VoiceRoomOps = Pick<
  typeof voiceRoom,
  | "subscribe"
  | "join"
  | "leave"
  | "setMic"
  | "setDeafened"
  | "startSharing"
  | "startNativeSharing"
  | "stopSharing"
  | "watch"
  | "setScreenQuality"
  | "setVolume"
  | "setShareProfile"
  | "react"
  | "shareStats"
  | "watchStats"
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

/**
 * Who the lobby shows: the voice channel record's members when it carries them, else the squad's voice
 * answer (GET "/squads/{id}/voice"), kept current by the realtime updates either way.
 */
function useLobbyPeers(squadId: string, channelId: string | null): { peers: Peer[]; limit: number | null } {
  const { channels } = useSquadChannels(squadId);
  const voice = channels.filter((c) => c.kind === "voice");
  const channel = channelId ? voice.find((c) => c.id === channelId) : defaultChannel(voice, "voice");
  const recordPeers = channel?.peers ?? [];
  const carried = recordPeers.length > 0;
  const [fetched, setFetched] = useState<Peer[]>([]);
  useEffect(() => {
    if (carried) return;
    let alive = true;
    setFetched([]);
    apiRequest(`/squads/${encodeURIComponent(squadId)}/voice`).then(
      (answer) => {
        if (!alive) return;
        const rooms = typeof answer.channels === "object" && answer.channels !== null ? (answer.channels as Record<string, unknown>) : {};
        setFetched(readPeers(channelId ? (Object.hasOwn(rooms, channelId) ? rooms[channelId] : []) : answer.peers));
      },
      () => {}, // the lobby stays as it is
    );
    const off = realtime.subscribe((message) => {
      if (message.type !== "voice.members" || message.squadId !== squadId) return;
      const key = typeof message.channelId === "string" ? message.channelId : null;
      if (key === channelId) setFetched(readPeers(message.peers));
    });
    return () => {
      alive = false;
      off();
    };
  }, [squadId, channelId, carried]);
  return { peers: carried ? recordPeers : fetched, limit: channel?.user_limit ?? null };
}

export function lobbyText(peers: readonly Peer[]): [string, string] {
  if (peers.length === 0) return ["Ainda não tem ninguém aqui!", "Quando estiver pronto para conversar, basta entrar."];
  const title = peers.length === 1 ? `${peers[0]!.username} está na sala` : `${peers.length} pessoas na sala`;
  const names = peers.slice(0, 4).map((p) => p.username).join(", ") + (peers.length > 4 ? "…" : "");
  return [title, names];
}

export function VoiceRoomScreen(props: VoiceRoomScreenProps) {
  const { squadId, ownId, channelId, channelName, room = voiceRoom } = props;
  const [state, newest] = useRoomState(room);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [reactionsOpen, setReactionsOpen] = useState(false);
  const [closedError, setClosedError] = useState<string | null>(null);
  const mini = useMiniMode();
  const lobby = useLobbyPeers(squadId, channelId);
  const here = state.squadId === squadId && state.channelId === channelId;
  const inHere = here && state.joined;
  const joiningHere = here && state.joining;
  const chatRoomId = props.chatRoomId ?? null;

  useEffect(() => {
    if (!state.joined || state.sharing) setPickerOpen(false);
  }, [state.joined, state.sharing]);
  useEffect(() => setClipChatRoom(chatRoomId), [chatRoomId]);

  const error = state.error && state.error !== closedError ? state.error : null;
  const errorLine = error ? (
    <button type="button" className="page-line error" role="alert" title="Clique para fechar" onClick={() => setClosedError(error)}>
      {error}
    </button>
  ) : null;

  if (!inHere) {
    const elsewhere = state.joined || (state.joining && !here);
    const full = lobby.limit !== null && lobby.limit > 0 && lobby.peers.length >= lobby.limit;
    const label = joiningHere
      ? "Entrando…"
      : full
        ? `Sala cheia (${lobby.limit})`
        : elsewhere
          ? `Mudar para ${channelName || "esta sala"}`
          : "Entrar na chamada de voz";
    const [title, line] = lobbyText(lobby.peers);
    return (
      <div className="voice-room">
        {errorLine}
        <div className="voice-lobby">
          {lobby.peers.length > 0 ? (
            <div className="lobby-faces" aria-hidden="true">
              {lobby.peers.slice(0, 8).map((p) => (
                <Avatar key={p.id} name={p.username} size={40} />
              ))}
            </div>
          ) : null}
          <strong>{title}</strong>
          <span className="muted">{line}</span>
          <button
            type="button"
            className="button primary"
            disabled={joiningHere || full || state.joining}
            onClick={() => void room.join(squadId, ownId, channelId)}
          >
            {label}
          </button>
        </div>
      </div>
    );
  }

  const prefs = readDesktopPrefs();
  const status = state.engineStatus ?? (state.reconnecting || state.mediaLost ? "Reconectando…" : prefs.pttEnabled ? `Segure ${prefs.pttKey} para falar` : null);
  const toggleMic = () => {
    if (state.deafened) room.setDeafened(false);
    // Undeafening may have given the microphone back already: toggle what it is now.
    room.setMic(!newest().micOn);
  };
  const layout = stageLayout(state, { id: ownId, username: props.ownName ?? "Você" });
  const leave = () => {
    if (isMiniMode()) void setMiniMode(false);
    void room.leave();
  };

  return (
    <div className="voice-room">
      {errorLine}
      {layout.strip.length > 0 ? (
        <div className={`stage-strip${layout.stripDuo ? " duo" : ""}`}>
          {layout.strip.map((card) =>
            card.kind === "own-divod" ? (
              <OwnDivodCard key="own-divod" state={state} onStop={() => void room.stopSharing()} onClip={() => void saveClipWithToast()} />
            ) : card.kind === "own-browser" ? (
              <OwnBrowserCard key="own-browser" state={state} ops={room} />
            ) : (
              <WatchedCard key={card.id} id={card.id} username={card.username} state={state} ops={room} />
            ),
          )}
        </div>
      ) : null}
      <StageGrid layout={layout} state={state} ops={room} />
      {layout.alone ? (
        <section className="stage-alone panel" aria-label="Adicionar pessoas à chamada">
          <strong>Adicionar pessoas à chamada</strong>
          <span className="muted">Mande um Bip para avisar o {props.squadName ?? "squad"} que você está aqui!</span>
          {props.onInvite ? (
            <button type="button" className="button" onClick={props.onInvite}>
              <Icon name="userPlus" size={16} />
              Adicionar pessoas à chamada
            </button>
          ) : null}
        </section>
      ) : null}
      <FloatingReactions state={state} />
      <ClipList />
      <div className="voice-dock" role="toolbar" aria-label="Controles da voz">
        {status ? (
          <p className="voice-status" role="status">
            {status}
          </p>
        ) : null}
        <div className="voice-buttons">
          <button type="button" className="button" aria-pressed={!state.micOn} onClick={toggleMic}>
            <Icon name={state.micOn ? "mic" : "micOff"} size={16} />
            {state.micOn ? "Silenciar microfone" : "Ativar microfone"}
          </button>
          <button type="button" className="button" aria-pressed={state.deafened} onClick={() => room.setDeafened(!state.deafened)}>
            <Icon name={state.deafened ? "headsetOff" : "headset"} size={16} />
            {state.deafened ? "Voltar a ouvir" : "Ensurdecer"}
          </button>
          <div className="voice-share">
            <button
              type="button"
              className="button share-anchor"
              aria-expanded={state.sharing ? undefined : pickerOpen}
              onClick={() => (state.sharing ? void room.stopSharing() : setPickerOpen(!pickerOpen))}
            >
              <Icon name="screen" size={16} />
              {state.sharing ? "Parar transmissão" : "Transmitir a tela"}
            </button>
          </div>
          <div className="voice-share">
            <button type="button" className="button" aria-expanded={reactionsOpen} onClick={() => setReactionsOpen(!reactionsOpen)}>
              <Icon name="smile" size={16} />
              Reações
            </button>
            {reactionsOpen ? (
              <div className="stage-reaction-picker" role="group" aria-label="Escolha uma reação">
                {REACTIONS.map((emoji) => (
                  <button
                    key={emoji}
                    type="button"
                    className="icon-button"
                    onClick={() => {
                      room.react(emoji);
                      setReactionsOpen(false);
                    }}
                  >
                    {emoji}
                  </button>
                ))}
              </div>
            ) : null}
          </div>
          <button
            type="button"
            className="button"
            aria-pressed={mini}
            title={mini ? "Voltar à janela normal" : "Modo mini: janela pequena sempre por cima (para jogar)"}
            onClick={() => void setMiniMode(!mini)}
          >
            <Icon name="mini" size={16} />
            {mini ? "Voltar à janela normal" : "Modo mini: janela pequena sempre por cima (para jogar)"}
          </button>
          <button type="button" className="button danger" onClick={leave}>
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
