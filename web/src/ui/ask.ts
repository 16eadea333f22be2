// The page's own questions: a yes-or-no and a line of text, answered in the client's dialog frame instead of
// the browser's "… diz" boxes. One question shows at a time; the others wait in order.

export type Question =
  | { id: number; kind: "confirm"; text: string; answer: (yes: boolean) => void }
  | { id: number; kind: "text"; text: string; answer: (value: string | null) => void };

type QuestionBody = { kind: "confirm"; text: string; answer: (yes: boolean) => void } | { kind: "text"; text: string; answer: (value: string | null) => void };

let queue: Question[] = [];
let nextId = 1;
const listeners = new Set<() => void>();

function changed(): void {
  for (const listener of listeners) listener();
}

function enqueue(body: QuestionBody): void {
  queue = [...queue, { ...body, id: nextId++ } as Question];
  changed();
}

/** The question shown now, or none. */
export function currentQuestion(): Question | null {
  return queue[0] ?? null;
}

/** Calls `listener` whenever the shown question changes; answers the function that stops it. */
export function onQuestions(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Takes the shown question away once it is answered. */
export function settle(id: number): void {
  queue = queue.filter((q) => q.id !== id);
  changed();
}

/** Asks to confirm an action: true for "Confirmar", false for "Cancelar", Escape or a press beside the card. */
export function askConfirm(text: string): Promise<boolean> {
  return new Promise((resolve) => enqueue({ kind: "confirm", text, answer: resolve }));
}

/** Asks for a line of text: the text typed, or null when cancelled. */
export function askText(text: string): Promise<string | null> {
  return new Promise((resolve) => enqueue({ kind: "text", text, answer: resolve }));
}

/** Drops every waiting question, as cancelled (tests, sign-out). */
export function cancelAllQuestions(): void {
  const waiting = queue;
  queue = [];
  for (const q of waiting) {
    if (q.kind === "confirm") q.answer(false);
    else q.answer(null);
  }
  changed();
}
