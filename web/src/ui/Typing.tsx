/** A polite live region: a label (such as who is typing) and three animated dots. */
export function Typing({ label }: { label: string }) {
  return (
    <div className="typing" role="status" aria-live="polite">
      <span>{label}</span>
      <span className="typing-dots" aria-hidden="true">
        <i />
        <i />
        <i />
      </span>
    </div>
  );
}
