// The composer's new poll: the question and up to the allowed number of answers, kept by the composer while
// the dialog is closed again without creating.
import { DialogFrame } from "../ui/DialogFrame";
import { POLL_OPTIONS_MAX, POLL_OPTION_MAX, POLL_QUESTION_MAX } from "./composerLogic";

export interface PollDialogProps {
  question: string;
  options: string[];
  onQuestion: (question: string) => void;
  onOptions: (options: string[]) => void;
  onCancel: () => void;
  onCreate: () => void;
}

export function PollDialog({ question, options, onQuestion, onOptions, onCancel, onCreate }: PollDialogProps) {
  return (
    <DialogFrame label="Nova enquete">
      <h2>Nova enquete</h2>
      <label>
        Pergunta
        <input value={question} maxLength={POLL_QUESTION_MAX} autoFocus onChange={(e) => onQuestion(e.target.value)} />
      </label>
      {options.map((option, index) => (
        <label key={index}>
          Opção {index + 1}
          <input
            value={option}
            maxLength={POLL_OPTION_MAX}
            onChange={(e) => onOptions(options.map((o, i) => (i === index ? e.target.value : o)))}
          />
        </label>
      ))}
      {options.length < POLL_OPTIONS_MAX ? (
        <button type="button" className="button" onClick={() => onOptions([...options, ""])}>
          Opção
        </button>
      ) : null}
      <div className="dialog-actions">
        <button type="button" className="button" onClick={onCancel}>
          Cancelar
        </button>
        <button type="button" className="button primary" onClick={onCreate}>
          Criar enquete
        </button>
      </div>
    </DialogFrame>
  );
}
