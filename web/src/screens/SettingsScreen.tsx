import { ConnectedDevices } from "../auth/ConnectedDevices";
import { SupportPanel } from "../log/SupportPanel";
import { Icon } from "../service/Icon";

export interface SettingsScreenProps {
  onSignOut: () => void;
}

/** Only the account and support pieces exist so far; the rest of the settings come later. */
export default function SettingsScreen({ onSignOut }: SettingsScreenProps) {
  return (
    <section className="page settings" aria-labelledby="settings-title">
      <header className="page-head">
        <h1 id="settings-title">Ajustes</h1>
      </header>
      <div className="not-available-note" role="note">
        <Icon name="settings" size={28} />
        <p>A maior parte dos ajustes ainda não está disponível nesta versão do Mirevalta.</p>
      </div>
      <ConnectedDevices />
      <SupportPanel />
      <section className="panel">
        <h3>Conta</h3>
        <button type="button" className="button danger" onClick={onSignOut}>
          <Icon name="logout" /> Sair da conta
        </button>
      </section>
    </section>
  );
}
