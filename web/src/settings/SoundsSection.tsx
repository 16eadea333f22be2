import { playSound, type SoundName } from "../sounds/sounds";
import { Icon } from "../ui/Icon";
import { Panel, SwitchRow } from "./controls";
import type { WorkingCopies } from "./workingCopies";

const CHIPS: readonly [string, SoundName][] = [
  ["Entrar na voz", "voice_join"],
  ["Sair da voz", "voice_leave"],
  ["Alguém entrou", "peer_join"],
  ["Transmissão começou", "stream_start"],
  ["Mudo", "mute"],
  ["Ensurdecer", "deafen"],
  ["Mensagem recebida", "message_in"],
  ["Mensagem enviada", "message_sent"],
  ["Reação", "reaction"],
  ["Erro", "error"],
];

export function SoundsSection({ copies }: { copies: WorkingCopies }) {
  const { sound, setSound } = copies;
  const off = !sound.enabled;
  return (
    <Panel title="Sons do app">
      <SwitchRow
        label="Tocar sons de interface"
        hint="Entrar e sair da voz, transmissão, microfone, mensagens e erros."
        checked={sound.enabled}
        onChange={(v) => setSound("enabled", v)}
      />
      <label className="setting-field">
        <strong>Volume</strong>
        <input
          type="range"
          min={0}
          max={1}
          step={0.05}
          value={sound.volume}
          disabled={off}
          onChange={(e) => setSound("volume", Number(e.target.value))}
          onPointerUp={() => playSound("message_in")}
          onKeyUp={() => playSound("message_in")}
        />
      </label>
      <SwitchRow
        label="Sons da sala de voz"
        hint="Você e outras pessoas entrando e saindo, transmissão, mudo e ensurdecer."
        checked={sound.voice}
        onChange={(v) => setSound("voice", v)}
      />
      <SwitchRow label="Sons do chat" hint="Mensagem enviada, recebida e reações." checked={sound.chat} onChange={(v) => setSound("chat", v)} />
      <strong>Ouvir</strong>
      <div className="chips">
        {CHIPS.map(([label, name]) => (
          <button key={name} type="button" className="chip" disabled={off} onClick={() => playSound(name)}>
            <Icon name="play" size={12} /> {label}
          </button>
        ))}
      </div>
    </Panel>
  );
}
