// The push-to-talk key field. Each stored key is registered system-wide at once, and every registration turns
// the microphone off: the key is stored when it is complete (the field is left, Enter, or the screen goes),
// never a half-typed "A" on the way to "Alt+A" that would take that letter from every other program.
import { useCallback, useEffect, useId, useRef } from "react";

/** The trimmed text is stored, or "F8" when it is left empty. */
export function pttKeyOf(text: string): string {
  const trimmed = text.trim();
  return trimmed === "" ? "F8" : trimmed;
}

export function KeyField({ label, value, onCommit }: { label: string; value: string; onCommit: (key: string) => void }) {
  const id = useId();
  const draft = useRef<string | null>(null);
  const latest = useRef({ value, onCommit });
  useEffect(() => {
    latest.current = { value, onCommit };
  });

  // Stores what was typed once, when it differs from the stored key; answers the key now stored.
  const commit = useCallback((): string => {
    const typed = draft.current;
    draft.current = null;
    if (typed === null) return latest.current.value;
    const key = pttKeyOf(typed);
    if (key !== latest.current.value) latest.current.onCommit(key);
    return key;
  }, []);
  // Leaving the screen by any way (a key, the rail, a shortcut) keeps what was typed, also without a blur.
  useEffect(() => () => void commit(), [commit]);

  return (
    <div className="setting-field">
      <label htmlFor={id}>
        <strong>{label}</strong>
      </label>
      <input
        id={id}
        defaultValue={value}
        placeholder="F8, CommandOrControl+Shift+V…"
        onChange={(e) => void (draft.current = e.target.value)}
        onBlur={(e) => {
          e.target.value = commit();
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") (e.target as HTMLInputElement).blur();
        }}
      />
    </div>
  );
}
