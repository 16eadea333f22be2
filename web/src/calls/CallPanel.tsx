// The floating panel of a one-to-one call: who, the phase or the clock, the videos and the buttons. It only
// shows the call manager's state and calls its operations.
import { useEffect, useState } from "react";
import { useEscapeLayer } from "../ui/escapeLayer";
import { Icon } from "../ui/Icon";
import { directCall } from "./callManager";
import { callStatusText } from "./callText";
import { CallVideo } from "./CallVideo";
import { initialCallState, type CallState } from "./callState";
import type { DirectCall } from "./DirectCall";
import type { MiniModeFacility } from "./miniLink";
import "./calls.css";

export type CallController = Pick<
  DirectCall,
  "subscribe" | "accept" | "decline" | "hangup" | "setMic" | "startSharing" | "stopSharing" | "screenProfile"
>;

const NO_MINI_MODE: MiniModeFacility = { isMiniMode: () => false, onMiniMode: () => () => {}, setMiniMode: () => {} };

export function CallPanel({ call = directCall, mini: miniMode = NO_MINI_MODE }: { call?: CallController; mini?: MiniModeFacility }) {
  const [state, setState] = useState<CallState>(initialCallState);
  const [mini, setMini] = useState(() => miniMode.isMiniMode());
  // The other side's picture (a shared screen above all) can fill the window, and go back to the corner.
  const [large, setLarge] = useState(false);
  const [, setTick] = useState(0);

  useEffect(() => call.subscribe(setState), [call]);
  useEffect(() => {
    setMini(miniMode.isMiniMode());
    return miniMode.onMiniMode(setMini);
  }, [miniMode]);
  useEffect(() => {
    if (state.phase !== "active") return;
    const timer = setInterval(() => setTick((n) => n + 1), 1000);
    return () => clearInterval(timer);
  }, [state.phase]);

  useEffect(() => {
    if (state.phase === "idle" || state.phase === "ended") setLarge(false);
  }, [state.phase]);
  // Escape takes the enlarged picture back to the corner, and closes nothing beneath it.
  useEscapeLayer(large, () => setLarge(false));

  if (state.phase === "idle") return null;

  const status = callStatusText(state, Date.now(), call.screenProfile);
  const localVideo = state.local?.getVideoTracks().length ? state.local : null;
  const initial = state.peerName ? state.peerName.charAt(0).toUpperCase() : "?";
  const switchMini = () => void miniMode.setMiniMode(!mini);
  const picture = state.remote && state.hasVideo ? state.remote : null;

  return (
    <section className={mini ? "call-panel call-mini" : large ? "call-panel call-large" : "call-panel"} aria-label="Chamada">
      <div className="call-stage" onDoubleClick={picture && !mini ? () => setLarge((on) => !on) : undefined}>
        {picture ? (
          <CallVideo stream={picture} className="call-remote" label={`Vídeo de ${state.peerName ?? ""}`} />
        ) : (
          <>
            <div className="call-badge" aria-hidden="true">
              {initial}
            </div>
            {state.remote ? <CallVideo stream={state.remote} className="call-hidden" /> : null}
          </>
        )}
        {localVideo ? (
          <div className={state.sharing ? "call-pip call-pip-sharing" : "call-pip"}>
            <CallVideo stream={localVideo} muted className={state.sharing ? "" : "call-mirror"} label="Seu vídeo" />
            {state.sharing ? (
              <span className="call-pip-mark">
                <span className="call-live-dot" /> Sua tela
              </span>
            ) : null}
          </div>
        ) : null}
      </div>
      <div className="call-info">
        <strong>{state.peerName ?? ""}</strong>
        <span className="muted" role="status">
          {status}
        </span>
      </div>
      {state.phase === "ended" ? null : state.phase === "incoming" ? (
        <div className="call-buttons">
          <button type="button" className="button danger" onClick={() => call.decline()}>
            Recusar
          </button>
          {state.hasVideo ? (
            <button type="button" className="button" onClick={() => void call.accept(true)}>
              <Icon name="video" /> Com vídeo
            </button>
          ) : null}
          <button type="button" className="button primary" onClick={() => void call.accept(false)}>
            <Icon name="phone" /> Atender
          </button>
        </div>
      ) : (
        <div className="call-buttons">
          <button
            type="button"
            className="button icon-button"
            title={state.micOn ? "Silenciar microfone" : "Ativar microfone"}
            aria-label={state.micOn ? "Silenciar microfone" : "Ativar microfone"}
            aria-pressed={!state.micOn}
            onClick={() => call.setMic(!state.micOn)}
          >
            <Icon name={state.micOn ? "mic" : "micOff"} />
          </button>
          {state.hasVideo ? (
            state.sharing ? (
              <button type="button" className="button" onClick={() => call.stopSharing()}>
                <Icon name="stop" /> Parar transmissão
              </button>
            ) : (
              <button type="button" className="button" onClick={() => void call.startSharing()}>
                <Icon name="screen" /> Transmitir tela
              </button>
            )
          ) : null}
          {picture && !mini ? (
            <button
              type="button"
              className="button icon-button"
              title={large ? "Reduzir (Esc)" : "Ampliar na janela"}
              aria-label={large ? "Reduzir" : "Ampliar"}
              aria-pressed={large}
              onClick={() => setLarge((on) => !on)}
            >
              <Icon name={large ? "shrink" : "expand"} />
            </button>
          ) : null}
          <button
            type="button"
            className="button icon-button"
            title={mini ? "Voltar à janela normal" : "Modo mini sempre por cima"}
            aria-label={mini ? "Voltar à janela normal" : "Modo mini"}
            onClick={switchMini}
          >
            <Icon name={mini ? "expand" : "mini"} />
          </button>
          <button
            type="button"
            className="button danger"
            onClick={() => {
              call.hangup();
              if (mini) void miniMode.setMiniMode(false);
            }}
          >
            <Icon name="phone" /> Encerrar
          </button>
        </div>
      )}
    </section>
  );
}
