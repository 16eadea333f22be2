import type { ReactNode } from "react";
import { Avatar } from "../ui/Avatar";
import { personName, type FriendRequest, type FriendsState } from "./friendsData";

export interface PendingRequestsProps {
  state: FriendsState;
  /** While any action of the panel runs, no answer can be given. */
  disabled: boolean;
  onRespond: (request: FriendRequest, accept: boolean) => void;
  onCancel: (request: FriendRequest) => void;
}

/** The "Pendentes" tab: requests received (accept or refuse) and sent (cancel). */
export function PendingRequests({ state, disabled, onRespond, onCancel }: PendingRequestsProps) {
  if (state.incoming.length === 0 && state.outgoing.length === 0) return <p className="fr-empty muted">Nenhum pedido pendente.</p>;
  const row = (request: FriendRequest, line: string, actions: ReactNode) => (
    <div key={request.id} className="fr-row fr-request">
      <Avatar url={request.user.avatar_url} name={personName(request.user)} size={34} />
      <span className="fr-text">
        <strong>{personName(request.user)}</strong>
        <span className="muted">{line}</span>
      </span>
      <span className="fr-actions">{actions}</span>
    </div>
  );
  return (
    <div className="fr-list">
      {state.incoming.length > 0 ? (
        <section className="fr-section" aria-label="Recebidos">
          <h3>Recebidos</h3>
          {state.incoming.map((request) =>
            row(
              request,
              "quer ser seu amigo",
              <>
                <button type="button" className="button primary" aria-label={`Aceitar ${request.user.username}`} disabled={disabled} onClick={() => onRespond(request, true)}>
                  Aceitar
                </button>
                <button type="button" className="button" aria-label={`Recusar ${request.user.username}`} disabled={disabled} onClick={() => onRespond(request, false)}>
                  Recusar
                </button>
              </>,
            ),
          )}
        </section>
      ) : null}
      {state.outgoing.length > 0 ? (
        <section className="fr-section" aria-label="Enviados">
          <h3>Enviados</h3>
          {state.outgoing.map((request) =>
            row(
              request,
              "aguardando resposta",
              <button type="button" className="button" aria-label={`Cancelar pedido para ${request.user.username}`} disabled={disabled} onClick={() => onCancel(request)}>
                Cancelar pedido
              </button>,
            ),
          )}
        </section>
      ) : null}
    </div>
  );
}
