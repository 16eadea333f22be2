// Shows the page's questions (ask.ts) one at a time in the client's own dialog frame.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { DialogFrame } from "./DialogFrame";
import { currentQuestion, onQuestions, settle, type Question } from "./ask";

function QuestionDialog({ question }: { question: Question }) {
  const [value, setValue] = useState("");
  const first = useRef<HTMLElement | null>(null);
  useEffect(() => first.current?.focus(), []);

  const answer = (yes: boolean) => {
    settle(question.id);
    if (question.kind === "confirm") question.answer(yes);
    else question.answer(yes ? value : null);
  };

  return (
    <DialogFrame
      label={question.text}
      alert
      cardClass="ask-dialog"
      onClose={() => answer(false)}
      onSubmit={(event) => {
        event.preventDefault();
        answer(true);
      }}
    >
      <p>{question.text}</p>
      {question.kind === "text" ? (
        <input
          ref={(el) => void (first.current = el)}
          aria-label={question.text}
          value={value}
          onChange={(e) => setValue(e.target.value)}
        />
      ) : null}
      <div className="dialog-actions">
        <button type="button" className="button" onClick={() => answer(false)}>
          Cancelar
        </button>
        <button
          ref={question.kind === "confirm" ? (el) => void (first.current = el) : undefined}
          type="submit"
          className="button primary"
        >
          Confirmar
        </button>
      </div>
    </DialogFrame>
  );
}

export function AskHost() {
  const question = useSyncExternalStore(onQuestions, currentQuestion);
  return question ? <QuestionDialog key={question.id} question={question} /> : null;
}
