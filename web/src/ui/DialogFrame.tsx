// The one frame of the page's dialogs: the scrim over the page and the card with its name. With `onClose`, a
// click on the scrim and Escape close it; without, only the dialog's own buttons do. With `onSubmit` the card
// is a form, so Enter in a field submits it. An alert (`alert`) asks for an answer at once.
import type { FormEvent, MouseEvent, ReactNode } from "react";
import { useEscapeLayer } from "./escapeLayer";

export interface DialogFrameProps {
  label: string;
  onClose?: () => void;
  onSubmit?: (event: FormEvent<HTMLFormElement>) => void;
  /** The form's fields are checked by the dialog itself, not refused by the browser first. */
  noValidate?: boolean;
  alert?: boolean;
  /** Classes of the dialog's own, beside "dialog" on the card and "scrim" on the scrim. */
  cardClass?: string;
  scrimClass?: string;
  children: ReactNode;
}

export function DialogFrame({
  label,
  onClose,
  onSubmit,
  noValidate = false,
  alert = false,
  cardClass,
  scrimClass,
  children,
}: DialogFrameProps) {
  useEscapeLayer(true, onClose);
  const card = {
    className: cardClass ? `dialog ${cardClass}` : "dialog",
    role: alert ? "alertdialog" : "dialog",
    "aria-modal": true,
    "aria-label": label,
    onClick: onClose ? (event: MouseEvent) => event.stopPropagation() : undefined,
  } as const;
  return (
    <div className={scrimClass ? `scrim ${scrimClass}` : "scrim"} role="presentation" onClick={onClose}>
      {onSubmit ? (
        <form {...card} noValidate={noValidate} onSubmit={onSubmit}>
          {children}
        </form>
      ) : (
        <div {...card}>{children}</div>
      )}
    </div>
  );
}
