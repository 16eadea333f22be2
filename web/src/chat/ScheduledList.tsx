// The messages scheduled in this conversation, each with its time and a way to cancel it.
import { DialogFrame } from "../ui/DialogFrame";
import { whenLong } from "./composerLogic";
import { markupToPlain } from "./markup";
import { removeScheduled, type ScheduledMessage } from "./stores";

export interface ScheduledListProps {
  myId: string;
  scheduled: ScheduledMessage[];
  onClose: () => void;
}

export function ScheduledList({ myId, scheduled, onClose }: ScheduledListProps) {
  return (
    <DialogFrame label="Agendadas nesta conversa">
      <h2>Agendadas nesta conversa</h2>
      {scheduled.length === 0 ? <p className="muted">Nenhuma agendada.</p> : null}
      <ul className="scheduled-list">
        {scheduled.map((entry) => (
          <li key={entry.id}>
            <span className="muted">{whenLong(entry.sendAt)}</span> <span>{markupToPlain(entry.body).slice(0, 140)}</span>
            <button type="button" className="button" onClick={() => removeScheduled(myId, entry.id)}>
              Cancelar
            </button>
          </li>
        ))}
      </ul>
      <button type="button" className="button" onClick={onClose}>
        Fechar
      </button>
    </DialogFrame>
  );
}
