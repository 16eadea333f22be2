// The application root's messaging status: connecting, ready or error, with the banner shown above the content
// while messaging is not ready. Started when the signed-in user changes; the root starts what needs it ready.
import { useEffect, useState } from "react";
import { ensureMatrixClient } from "./session";

export type MessagingStatus = { state: "connecting" } | { state: "ready" } | { state: "error"; message: string };

const FALLBACK = "Falha ao conectar a mensageria.";

/** Starts messaging for the signed-in user; answers its status. */
export function useMessaging(userId: string | null): MessagingStatus {
  const [status, setStatus] = useState<MessagingStatus>({ state: "connecting" });
  useEffect(() => {
    if (userId === null) return;
    let alive = true;
    setStatus({ state: "connecting" });
    ensureMatrixClient().then(
      () => {
        if (!alive) return;
        setStatus({ state: "ready" });
      },
      (error: unknown) => {
        if (!alive) return;
        const message = error instanceof Error && error.message ? error.message : FALLBACK;
        setStatus({ state: "error", message });
      },
    );
    return () => {
      alive = false;
    };
  }, [userId]);
  return status;
}

export function MessagingBanner({ status }: { status: MessagingStatus }) {
  if (status.state === "ready") return null;
  if (status.state === "connecting") {
    return (
      <div className="banner banner-pending" role="status">
        Conectando a mensageria segura…
      </div>
    );
  }
  return (
    <div className="banner banner-error" role="alert">
      Mensageria indisponível: {status.message}
    </div>
  );
}
