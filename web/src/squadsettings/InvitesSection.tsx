// The squad's active invites: copying a link, cancelling one or all, and a new one.
import { showError, showToast } from "../notices/toast";
import { apiRequest } from "../service/api";
import { expiryText } from "../invites/inviteLink";
import type { SectionProps } from "./sectionParts";

export function InvitesSection({ info, path, run, ask, onInvite }: SectionProps & { onInvite: () => void }) {
  return (
    <section aria-label="Convites">
      <div className="dialog-actions">
        <button type="button" className="button primary" onClick={onInvite}>
          Criar convite
        </button>
        {info.invites.length > 0 ? (
          <button
            type="button"
            className="button danger"
            onClick={async () => {
              if (!(await ask("Cancelar todos os convites ativos?"))) return;
              void run(() => apiRequest(`${path}/invite-link`, { method: "DELETE" }), "Convites cancelados.");
            }}
          >
            Cancelar todos
          </button>
        ) : null}
      </div>
      {info.invites.length === 0 ? (
        <p className="muted">Nenhum convite ativo.</p>
      ) : (
        <ul className="settings-list">
          {info.invites.map((i) => (
            <li key={i.id} className="invite-row">
              <span className="member-text">
                <strong>{i.voice ? "Convite para a voz" : "Convite do squad"}</strong>
                <small className="muted">
                  por {i.creator_name || "alguém"} · {i.uses}
                  {i.max_uses !== null ? `/${i.max_uses}` : ""} usos · {expiryText(i.expires_at)}
                </small>
              </span>
              <button
                type="button"
                className="button"
                onClick={() =>
                  void Promise.resolve()
                    .then(() => navigator.clipboard.writeText(i.url))
                    .then(() => showToast("Link copiado."), (e) => showError(e))
                }
              >
                Copiar
              </button>
              <button type="button" className="button danger" onClick={() => void run(() => apiRequest(`${path}/invites/${encodeURIComponent(i.id)}`, { method: "DELETE" }), "Convite cancelado.")}>
                Cancelar
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
