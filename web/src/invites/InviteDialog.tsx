import { useState } from "react";
import { showError, showToast } from "../notices/toast";
import { apiRequest } from "../service/api";
import { DialogFrame } from "../ui/DialogFrame";

const DAYS = [
  { value: 1, label: "1 dia" },
  { value: 7, label: "7 dias" },
  { value: 30, label: "30 dias" },
];
const USES: { value: number | null; label: string }[] = [
  { value: null, label: "Sem limite" },
  { value: 1, label: "1 pessoa" },
  { value: 5, label: "5 pessoas" },
  { value: 10, label: "10 pessoas" },
  { value: 25, label: "25 pessoas" },
];

export interface InviteDialogProps {
  squadId: string;
  squadName: string;
  voice?: boolean;
  onClose: () => void;
}

function copy(text: string): Promise<void> {
  return Promise.resolve().then(() => navigator.clipboard.writeText(text));
}

export function InviteDialog({ squadId, squadName, voice: startVoice = false, onClose }: InviteDialogProps) {
  const [voice, setVoice] = useState(startVoice);
  const [days, setDays] = useState(startVoice ? 1 : 7);
  const [maxUses, setMaxUses] = useState<number | null>(null);
  const [url, setUrl] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  // Any change of the choices forgets the link made with the old ones.
  const change = (apply: () => void) => {
    apply();
    setUrl(null);
  };

  const generate = async () => {
    setBusy(true);
    try {
      const answer = await apiRequest(`/squads/${encodeURIComponent(squadId)}/invites`, {
        method: "POST",
        body: { days, maxUses, voice },
      });
      const invite = answer.invite as Record<string, unknown> | undefined;
      const made = typeof invite?.url === "string" ? invite.url : null;
      if (!made) throw new Error("Não foi possível criar o convite.");
      setUrl(made);
      await copy(made).catch(() => {});
      showToast({
        kind: "invite",
        title: "Convite copiado",
        body: voice ? "Quem abrir entra no squad e já cai na sala de voz." : "Cole numa conversa para chamar a galera.",
      });
    } catch (error) {
      showError(error);
    } finally {
      setBusy(false);
    }
  };

  return (
    <DialogFrame label={voice ? "Convite para a voz" : "Convidar para o squad"} onClose={onClose}>
      <h2>{voice ? "Convite para a voz" : "Convidar para o squad"}</h2>
      <p className="muted">{squadName}</p>
      <div className="segmented" role="radiogroup" aria-label="Tipo de convite">
        <button type="button" role="radio" aria-checked={!voice} onClick={() => change(() => setVoice(false))}>
          Squad
        </button>
        <button type="button" role="radio" aria-checked={voice} onClick={() => change(() => setVoice(true))}>
          Direto na voz
        </button>
      </div>
      <label className="field">
        <span>Validade</span>
        <select value={days} onChange={(e) => change(() => setDays(Number(e.target.value)))}>
          {DAYS.map((d) => (
            <option key={d.value} value={d.value}>
              {d.label}
            </option>
          ))}
        </select>
      </label>
      <label className="field">
        <span>Limite de usos</span>
        <select
          value={maxUses === null ? "" : String(maxUses)}
          onChange={(e) => change(() => setMaxUses(e.target.value === "" ? null : Number(e.target.value)))}
        >
          {USES.map((u) => (
            <option key={u.label} value={u.value === null ? "" : String(u.value)}>
              {u.label}
            </option>
          ))}
        </select>
      </label>
      {url ? (
        <div className="field-row">
          <label className="field">
            <span>Link de convite</span>
            <input readOnly value={url} onFocus={(e) => e.target.select()} />
          </label>
          <button type="button" className="button" onClick={() => void copy(url).then(() => showToast("Link copiado."), (e) => showError(e))}>
            Copiar
          </button>
        </div>
      ) : null}
      <div className="dialog-actions">
        <button type="button" className="button" onClick={onClose}>
          Fechar
        </button>
        <button type="button" className="button primary" disabled={busy} onClick={() => void generate()}>
          {busy ? "Gerando…" : url ? "Gerar outro" : "Gerar e copiar link"}
        </button>
      </div>
    </DialogFrame>
  );
}
