import { useCallback, useRef, useState } from "react";
import { displayName, type User } from "../auth/user";
import { STATUS_PRESETS, presenceDot } from "../presence/presets";
import { setStatus } from "../presence/status";
import { errorText } from "../service/api";
import { Avatar } from "../ui/Avatar";
import { mediaUrl } from "../ui/format";
import { useDismiss } from "../ui/useDismiss";

export interface UserMenuProps {
  user: User;
  wide?: boolean;
  onProfile: () => void;
  onSettings: () => void;
  onSignOut: () => void;
}

export function statusLine(user: User): string {
  const line = [user.status_emoji ?? "", user.status_text ?? ""].filter((s) => s !== "").join(" ");
  return line !== "" ? line : `@${user.username}`;
}

export function UserMenu({ user, wide = true, onProfile, onSettings, onSignOut }: UserMenuProps) {
  const [open, setOpen] = useState(false);
  const [note, setNote] = useState<string | null>(null);
  const ref = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), []);
  useDismiss(open, ref, close);
  const name = displayName(user);
  const banner = mediaUrl(typeof user.banner_url === "string" ? user.banner_url : null, 1024);

  const choose = (preset: (typeof STATUS_PRESETS)[number] | null) => {
    setStatus(preset).then(
      () => setNote(null),
      (error) => setNote(errorText(error, "Não foi possível mudar o status.")),
    );
  };

  const copyInvite = () => {
    const text = `Me adicione no Mirevalta: @${user.username}`;
    Promise.resolve()
      .then(() => navigator.clipboard.writeText(text))
      .then(
        () => setNote("Convite copiado."),
        () => setNote("Não foi possível copiar."),
      );
  };

  return (
    <div className="user-menu" ref={ref}>
      <button
        type="button"
        className="user-button"
        aria-label={`Conta: ${name}`}
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <span className="avatar-with-dot">
          <Avatar url={user.avatar_url ?? null} name={name} size={38} />
          <span className={`presence-dot dot-${presenceDot(user.status_text)}`} />
        </span>
        {wide ? (
          <span className="user-button-text">
            <strong>{name}</strong>
            <span className="muted">{statusLine(user)}</span>
          </span>
        ) : null}
      </button>
      {open ? (
        <div className="popup user-popup" role="menu" aria-label="Menu da conta">
          <div className="user-card">
            <div className="user-card-banner">{banner ? <img src={banner} alt="" /> : null}</div>
            <Avatar url={user.avatar_url ?? null} name={name} size={56} />
            <strong>{name}</strong>
            <span className="muted">@{user.username}</span>
          </div>
          <div className="menu-group" role="group" aria-label="Status">
            <span className="menu-heading">Status</span>
            {STATUS_PRESETS.map((preset) => (
              <button
                key={preset.text}
                type="button"
                role="menuitemradio"
                aria-checked={user.status_text === preset.text}
                className="menu-item"
                onClick={() => choose(preset)}
              >
                {preset.emoji} {preset.text}
              </button>
            ))}
            {user.status_text ? (
              <button type="button" role="menuitem" className="menu-item" onClick={() => choose(null)}>
                Limpar status
              </button>
            ) : null}
          </div>
          <button type="button" role="menuitem" className="menu-item" onClick={() => (close(), onProfile())}>
            Meu perfil
          </button>
          <button type="button" role="menuitem" className="menu-item" onClick={copyInvite}>
            Copiar convite
          </button>
          <button type="button" role="menuitem" className="menu-item" onClick={() => (close(), onSettings())}>
            Ajustes
          </button>
          <button type="button" role="menuitem" className="menu-item danger" onClick={() => (close(), onSignOut())}>
            Sair da conta
          </button>
          {note ? (
            <button type="button" className="menu-note" onClick={() => setNote(null)}>
              {note}
            </button>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}
