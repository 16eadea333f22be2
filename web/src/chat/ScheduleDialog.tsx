// The composer's "schedule this message": the text as it will go and the time it goes at.
import { DialogFrame } from "../ui/DialogFrame";
import { localFieldValue } from "./composerLogic";
import { markupToPlain } from "./markup";

export interface ScheduleDialogProps {
  text: string;
  when: string;
  onWhen: (when: string) => void;
  onCancel: () => void;
  onSchedule: () => void;
}

export function ScheduleDialog({ text, when, onWhen, onCancel, onSchedule }: ScheduleDialogProps) {
  return (
    <DialogFrame label="Agendar mensagem">
      <h2>Agendar mensagem</h2>
      <p>"{markupToPlain(text).slice(0, 120)}"</p>
      <label>
        Quando enviar
        <input type="datetime-local" value={when} min={localFieldValue(Date.now() + 60000)} onChange={(e) => onWhen(e.target.value)} />
      </label>
      <p className="muted">
        Em conversas criptografadas quem envia é este PC: a mensagem sai no horário se o Mirevalta estiver aberto (ou assim que abrir).
      </p>
      <div className="dialog-actions">
        <button type="button" className="button" onClick={onCancel}>
          Cancelar
        </button>
        <button type="button" className="button primary" onClick={onSchedule}>
          Agendar
        </button>
      </div>
    </DialogFrame>
  );
}
