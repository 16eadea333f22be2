import { useState, type FormEvent } from "react";
import { errorText, apiRequest } from "../service/api";
import { DialogFrame } from "../ui/DialogFrame";

export interface CreateSquadDialogProps {
  onClose: () => void;
  onCreated: (squadId: string | null) => void;
  onError: (text: string) => void;
}

export function CreateSquadDialog({ onClose, onCreated, onError }: CreateSquadDialogProps) {
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  const trimmed = name.trim();

  async function create(event: FormEvent) {
    event.preventDefault();
    if (trimmed.length < 2 || busy) return;
    setBusy(true);
    try {
      const answer = await apiRequest("/squads", { method: "POST", body: { name: trimmed } });
      const squad = answer.squad as Record<string, unknown> | undefined;
      const id = squad && (typeof squad.id === "string" || typeof squad.id === "number") ? squad.id : answer.id;
      onClose();
      onCreated(typeof id === "string" || typeof id === "number" ? String(id) : null);
    } catch (error) {
      setBusy(false);
      onError(errorText(error, "Ação não concluída."));
    }
  }

  return (
    <DialogFrame label="Novo squad" onClose={onClose} onSubmit={(e) => void create(e)}>
      <h2>Novo squad</h2>
      <label className="field">
        <span>Nome</span>
        <input autoFocus maxLength={40} placeholder="Nome do squad" value={name} onChange={(e) => setName(e.target.value)} />
      </label>
      <div className="dialog-actions">
        <button type="button" className="button" onClick={onClose}>
          Cancelar
        </button>
        <button type="submit" className="button primary" disabled={busy || trimmed.length < 2}>
          Criar
        </button>
      </div>
    </DialogFrame>
  );
}
