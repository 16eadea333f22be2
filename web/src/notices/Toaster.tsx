import { useEffect, useState } from "react";
import { realtime } from "../realtime/realtime";
import { Avatar } from "../ui/Avatar";
import { Icon } from "../ui/Icon";
import { readNotification, toastKindOf, windowFocused } from "./notifications";
import { KIND_ICON, dismissToast, onToasts, showToast, type Toast } from "./toast";

const VOICE_UNAVAILABLE = "As salas de voz ainda não estão disponíveis nesta versão.";

function ToastView({ toast }: { toast: Toast }) {
  const role = toast.kind === "error" ? "alert" : "status";
  return (
    <div className={`toast toast-${toast.kind}`} role={role}>
      <div className="toast-icon">
        {toast.from ? (
          <>
            <Avatar name={toast.from} size={32} />
            <span className="toast-badge">
              <Icon name={KIND_ICON[toast.kind]} size={12} />
            </span>
          </>
        ) : (
          <Icon name={KIND_ICON[toast.kind]} />
        )}
      </div>
      <div className="toast-text">
        <strong>{toast.title}</strong>
        {toast.body ? <span>{toast.body}</span> : null}
        {toast.actions && toast.actions.length > 0 ? (
          <div className="toast-actions">
            {toast.actions.map((action) => (
              <button
                key={action.label}
                type="button"
                className={action.primary ? "button primary" : "button"}
                onClick={() => {
                  dismissToast(toast.id);
                  action.run();
                }}
              >
                {action.label}
              </button>
            ))}
          </div>
        ) : null}
      </div>
      <button type="button" className="toast-close" aria-label="Fechar aviso" onClick={() => dismissToast(toast.id)}>
        <Icon name="close" size={14} />
      </button>
    </div>
  );
}

export function Toaster() {
  const [toasts, setToasts] = useState<readonly Toast[]>([]);
  useEffect(() => onToasts(setToasts), []);

  useEffect(
    () =>
      realtime.subscribe((message) => {
        if (message.type !== "notification.new") return;
        const notification = readNotification(message.notification);
        if (!notification || notification.type === "bip") return;
        const squadId = notification.data.squadId;
        if (notification.type === "voice_invite" && typeof squadId === "string" && squadId !== "") {
          const from = notification.data.fromName;
          showToast({
            kind: "voice",
            title: notification.title,
            ...(notification.body ? { body: notification.body } : {}),
            ...(typeof from === "string" && from !== "" ? { from } : {}),
            ttl: 45000,
            actions: [
              { label: "Agora não", run: () => {} },
              { label: "Entrar", primary: true, run: () => showToast(VOICE_UNAVAILABLE, "info") },
            ],
          });
          return;
        }
        if (!windowFocused()) return;
        showToast({
          kind: toastKindOf(notification.type),
          title: notification.title,
          ...(notification.body ? { body: notification.body } : {}),
        });
      }),
    [],
  );

  return (
    <div className="toaster" role="region" aria-label="Avisos" aria-live="polite">
      {toasts.map((toast) => (
        <ToastView key={toast.id} toast={toast} />
      ))}
    </div>
  );
}
