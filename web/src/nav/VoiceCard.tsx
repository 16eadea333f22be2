import type { Squad } from "../squads/types";
import { voiceLink, type VoiceView } from "../squads/voiceLink";

export interface VoiceCardProps {
  voice: VoiceView;
  squads: readonly Squad[];
  onOpen: (squadId: string, channelId: string | null) => void;
}

export function VoiceCard({ voice, squads, onOpen }: VoiceCardProps) {
  if (!voice.joining && !voice.joined) return null;
  const link = voiceLink();
  const squadName = squads.find((s) => s.id === voice.squadId)?.name ?? "squad";
  const status = voice.joining ? "Conectando…" : voice.reconnecting || voice.mediaLost ? "Reconectando…" : "Voz conectada";
  return (
    <div className="voice-card" role="group" aria-label="Voz">
      <strong className="voice-card-status">{status}</strong>
      {voice.notice ? (
        <p className="voice-card-notice" role="status">
          {voice.notice}
        </p>
      ) : null}
      <button type="button" className="link-button" onClick={() => voice.squadId && onOpen(voice.squadId, voice.channelId)}>
        Sala de voz / {squadName}
      </button>
      <div className="voice-card-actions">
        {voice.joined ? (
          <>
            <button type="button" className="button" onClick={() => (voice.sharing ? link.stopSharing() : link.startSharing())}>
              {voice.sharing ? "Parar tela" : "Tela"}
            </button>
            <button type="button" className="button" title="Reagir para a sala" onClick={() => link.react("👏")}>
              👏
            </button>
            <button type="button" className="button" title="Reagir para a sala" onClick={() => link.react("GG")}>
              GG
            </button>
          </>
        ) : null}
        <button type="button" className="button danger" onClick={() => link.leave()}>
          Sair da voz
        </button>
      </div>
    </div>
  );
}
