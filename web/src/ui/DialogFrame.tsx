// The one frame of the page's dialogs: the scrim over the page and the card with its name. With `onClose`, a
// click on the scrim and Escape close it; without, only the dialog's own buttons do. With `onSubmit` the card
// is a form, so Enter in a field submits it.
import type { FormEvent, KeyboardEvent, MouseEvent, ReactNode } from "react";

export interface DialogFrameProps {
  label: string;
  onClose?: () => void;
  onSubmit?: (event: FormEvent<HTMLFormElement>) => void;
  children: ReactNode;
}

export function DialogFrame({ label, onClose, onSubmit, children }: DialogFrameProps) {
  const card = {
    className: "dialog",
    role: "dialog",
    "aria-modal": true,
    "aria-label": label,
    onClick: onClose ? (event: MouseEvent) => event.stopPropagation() : undefined,
    onKeyDown: onClose ? (event: KeyboardEvent) => event.key === "Escape" && onClose() : undefined,
  } as const;
  return (
    <div className="scrim" role="presentation" onClick={onClose}>
      {onSubmit ? (
        <form {...card} onSubmit={onSubmit}>
          {children}
        </form>
      ) : (
        <div {...card}>{children}</div>
      )}
    </div>
  );
}
