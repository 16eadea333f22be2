import { useState, type FormEvent } from "react";
import { showError, showToast } from "../notices/toast";
import { apiRequest } from "../service/api";
import { channelStore } from "./channelStore";
import type { Channel, ChannelKind } from "./types";
import { DialogFrame } from "../ui/DialogFrame";
import { askConfirm } from "../ui/ask";

export const USER_LIMITS = [0, 2, 3, 4, 5, 6, 8, 10, 12, 16, 20, 25];

/** The preview of a text channel's name: pt-BR lower case, each run of white space a "-". */
export function channelSlug(name: string): string {
  return name.trim().toLocaleLowerCase("pt-BR").replace(/\s+/g, "-");
}

export interface ChannelDialogProps {
  squadId: string;
  kind: ChannelKind;
  channel?: Channel | null;
  onClose: () => void;
}

export function ChannelDialog({ squadId, kind: requested, channel = null, onClose }: ChannelDialogProps) {
  const [kind, setKind] = useState<ChannelKind>(channel?.kind ?? requested);
  const [name, setName] = useState(channel?.name ?? "");
  const [topic, setTopic] = useState(channel?.topic ?? "");
  const [limit, setLimit] = useState(channel?.user_limit ?? 0);
  const [busy, setBusy] = useState<"saving" | "deleting" | null>(null);
  const editing = channel !== null;
  const trimmed = name.trim();
  const base = `/squads/${encodeURIComponent(squadId)}/channels`;

  async function save(event?: FormEvent) {
    event?.preventDefault();
    if (trimmed === "" || busy !== null) return;
    const body: Record<string, unknown> = { name: trimmed, topic: topic.trim() === "" ? null : topic.trim() };
    if (kind === "voice") body.userLimit = limit === 0 ? null : limit;
    setBusy("saving");
    try {
      if (editing) await apiRequest(`${base}/${encodeURIComponent(channel.id)}`, { method: "PATCH", body });
      else await apiRequest(base, { method: "POST", body: { ...body, kind } });
      await channelStore.loadChannels(squadId);
      showToast(editing ? "Sala atualizada." : kind === "text" ? "Sala de texto criada." : "Sala de voz criada.");
      onClose();
    } catch (error) {
      showError(error);
      setBusy(null);
    }
  }

  async function remove() {
    if (!channel) return;
    const question =
      channel.kind === "text"
        ? `Apagar a sala #${channel.name}? As mensagens dela deixam de aparecer.`
        : `Apagar a sala ${channel.name}? `;
    if (!(await askConfirm(question))) return;
    setBusy("deleting");
    try {
      await apiRequest(`${base}/${encodeURIComponent(channel.id)}`, { method: "DELETE" });
      await channelStore.loadChannels(squadId);
      showToast("Sala apagada.");
      onClose();
    } catch (error) {
      showError(error);
      setBusy(null);
    }
  }

  const title = editing ? "Editar sala" : "Criar sala";
  return (
    <DialogFrame label={title} onClose={onClose} onSubmit={(e) => void save(e)}>
      <h2>{title}</h2>
      <p className="muted">{kind === "text" ? "Conversa com mensagens, fotos e arquivos" : "Voz, vídeo e transmissão de tela"}</p>
      {editing ? null : (
        <div className="segmented" role="radiogroup" aria-label="Tipo de sala">
          {(["text", "voice"] as const).map((k) => (
            <button key={k} type="button" role="radio" aria-checked={kind === k} onClick={() => setKind(k)}>
              {k === "text" ? "Texto" : "Voz"}
            </button>
          ))}
        </div>
      )}
      <label className="field">
        <span>Nome da sala</span>
        <input
          autoFocus
          maxLength={40}
          value={name}
          placeholder={kind === "text" ? "ex.: estrategias, clipes, off-topic" : "ex.: Ranked, Duo, AFK"}
          onChange={(e) => setName(e.target.value)}
        />
      </label>
      {kind === "text" && trimmed !== "" ? <p className="muted">Vai aparecer como #{channelSlug(name)}</p> : null}
      <label className="field">
        <span>Tema (opcional)</span>
        <input maxLength={200} value={topic} placeholder="Do que se fala aqui" onChange={(e) => setTopic(e.target.value)} />
      </label>
      {kind === "voice" ? (
        <label className="field">
          <span>Limite de pessoas</span>
          <select value={limit} onChange={(e) => setLimit(Number(e.target.value))}>
            {USER_LIMITS.map((n) => (
              <option key={n} value={n}>
                {n === 0 ? "Sem limite" : `${n} pessoas`}
              </option>
            ))}
          </select>
        </label>
      ) : null}
      <div className="dialog-actions">
        {editing && !channel.is_default ? (
          <button type="button" className="button danger" disabled={busy !== null} onClick={() => void remove()}>
            Apagar sala
          </button>
        ) : null}
        <button type="button" className="button" onClick={onClose}>
          Cancelar
        </button>
        <button type="submit" className="button primary" disabled={busy !== null || trimmed === ""}>
          {busy === "saving" ? "Salvando…" : editing ? "Salvar" : "Criar sala"}
        </button>
      </div>
    </DialogFrame>
  );
}
