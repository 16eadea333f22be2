import { Panel, SwitchRow } from "./controls";
import { KeyField } from "./KeyField";
import type { WorkingCopies } from "./workingCopies";

export function PresenceSection({ copies }: { copies: WorkingCopies }) {
  return (
    <Panel>
      <SwitchRow
        label="Mostrar o jogo que estou jogando"
        hint="Só o nome do jogo reconhecido vai para o servidor; quem vê segue sua privacidade."
        checked={copies.desktop.shareGame}
        onChange={(v) => copies.setDesktop("shareGame", v)}
      />
      <SwitchRow
        label="Ficar ausente sem usar o PC"
        hint="Depois de 10 minutos parado."
        checked={copies.desktop.autoAway}
        onChange={(v) => copies.setDesktop("autoAway", v)}
      />
    </Panel>
  );
}

export function KeysSection({ copies }: { copies: WorkingCopies }) {
  return (
    <Panel>
      <div className="setting-row">
        <div className="setting-text">
          <strong>Apertar para falar</strong>
          <span className="muted small">Atalho global, funciona com o jogo em foco</span>
        </div>
        <kbd>{copies.desktop.pttKey}</kbd>
      </div>
      <div className="setting-row">
        <div className="setting-text">
          <strong>Buscar conversas</strong>
          <span className="muted small">Dentro do app</span>
        </div>
        <kbd>Ctrl K</kbd>
      </div>
      <KeyField label="Tecla do apertar para falar" value={copies.desktop.pttKey} onCommit={(k) => copies.setDesktop("pttKey", k)} />
    </Panel>
  );
}
