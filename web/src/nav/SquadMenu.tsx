import { useCallback, useEffect, useRef, useState } from "react";
import { showError, showToast } from "../notices/toast";
import { apiRequest } from "../service/api";
import type { SquadActionKind } from "../squads/actions";
import type { Squad } from "../squads/types";
import { useDismiss } from "../ui/useDismiss";

interface Prefs {
  muted?: boolean;
  bip?: boolean;
  voiceInvites?: boolean;
}

export interface SquadMenuProps {
  squad: Squad;
  onClose: () => void;
  onAction: (kind: SquadActionKind) => void;
}

export function SquadMenu({ squad, onClose, onAction }: SquadMenuProps) {
  const [prefs, setPrefs] = useState<Prefs | null>(null);
  const ref = useRef<HTMLDivElement>(null);
  const close = useCallback(() => onClose(), [onClose]);
  useDismiss(true, ref, close);
  const path = `/squads/${encodeURIComponent(squad.id)}`;

  useEffect(() => {
    let alive = true;
    apiRequest(`${path}/settings`).then(
      (answer) => {
        if (!alive) return;
        const p = typeof answer.prefs === "object" && answer.prefs !== null ? (answer.prefs as Prefs) : {};
        setPrefs(p);
      },
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [path]);

  const toggle = (key: keyof Prefs, value: boolean) => {
    setPrefs((p) => ({ ...(p ?? {}), [key]: value }));
    apiRequest(`${path}/prefs`, { method: "PUT", body: { [key]: value } }).then(
      (answer) => {
        if (typeof answer.prefs === "object" && answer.prefs !== null) setPrefs(answer.prefs as Prefs);
        if (key === "muted") showToast(value ? `${squad.name} silenciado.` : `${squad.name} com avisos de novo.`);
        else showToast("Preferência salva.");
      },
      (error) => showError(error),
    );
  };

  const item = (label: string, kind: SquadActionKind) => (
    <button type="button" role="menuitem" className="menu-item" onClick={() => (onClose(), onAction(kind))}>
      {label}
    </button>
  );
  const muted = prefs?.muted === true;
  const toggleRow = (label: string, key: keyof Prefs, on: boolean, disabled: boolean) => (
    <label className="menu-toggle">
      <input
        type="checkbox"
        role="switch"
        checked={on}
        disabled={prefs === null || disabled}
        onChange={(e) => toggle(key, e.target.checked)}
      />
      <span>{label}</span>
    </label>
  );

  return (
    <div className="popup squad-menu" role="menu" aria-label={`Menu de ${squad.name}`} ref={ref}>
      {item("Convite", "invite")}
      {item("Chamar p/ voz", "voice")}
      {item("Configurações", "settings")}
      {item("Criar partida", "event")}
      <div className="menu-group" role="group" aria-label="Notificações">
        <span className="menu-heading">Notificações</span>
        {toggleRow("Silenciar squad", "muted", muted, false)}
        {toggleRow("Receber Bip", "bip", prefs?.bip !== false, muted)}
        {toggleRow("Chamados para a voz", "voiceInvites", prefs?.voiceInvites !== false, muted)}
      </div>
      <button
        type="button"
        role="menuitem"
        className="menu-item"
        onClick={() => {
          onClose();
          Promise.resolve()
            .then(() => navigator.clipboard.writeText(squad.id))
            .then(
              () => showToast("ID do squad copiado."),
              (error) => showError(error),
            );
        }}
      >
        Copiar ID do squad
      </button>
      <button type="button" role="menuitem" className="menu-item danger" onClick={() => (onClose(), onAction("leave"))}>
        Sair do squad
      </button>
    </div>
  );
}
