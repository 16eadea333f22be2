import { ConnectedDevices } from "../auth/ConnectedDevices";
import type { User } from "../auth/user";
import { ownDeviceId } from "../matrix/session";
import { Avatar } from "../ui/Avatar";
import { Icon } from "../ui/Icon";
import { Panel } from "./controls";

export function AccountSection({ user, onOpenProfile }: { user: User; onOpenProfile: () => void }) {
  const name = user.display_name || user.username;
  const email = typeof user.email === "string" && user.email ? user.email : null;
  return (
    <>
      <section className="panel settings-account-head">
        <Avatar url={user.avatar_url ?? null} name={name} size={64} />
        <div className="setting-text">
          <strong>{name}</strong>
          <span className="muted">@{user.username}</span>
        </div>
        <button type="button" className="button" onClick={onOpenProfile}>
          <Icon name="edit" /> Editar perfil
        </button>
      </section>
      <Panel title="Este computador">
        <div className="setting-row">
          <div className="setting-text">
            <strong>Dispositivo</strong>
            <span className="muted small">Identificador da sessão segura deste PC</span>
          </div>
          <code>{ownDeviceId()}</code>
        </div>
        {email ? (
          <div className="setting-row">
            <div className="setting-text">
              <strong>E-mail</strong>
              <span className="muted small">Usado para entrar</span>
            </div>
            <span>{email}</span>
          </div>
        ) : null}
      </Panel>
      <ConnectedDevices />
      <Panel title="Backup das conversas">
        <p className="muted">O backup das chaves das conversas chega numa próxima versão do Mirevalta.</p>
      </Panel>
      <p className="muted small">
        Qualidade da voz, filtros do microfone e o buffer de quem assiste ficam iguais no PC e no celular.
      </p>
    </>
  );
}
