// The one place the recovery key is shown: to its owner, in this dialog, and nowhere else (no log, no toast).
import { showError, showToast } from "../notices/toast";
import { groupedKey } from "./keyBackup";
import { useEscapeLayer } from "../ui/escapeLayer";

export function RecoveryKeyDialog({ recoveryKey, onClose }: { recoveryKey: string; onClose: () => void }) {
  useEscapeLayer(true, onClose);
  const copy = () => {
    navigator.clipboard.writeText(recoveryKey).then(
      () => showToast("Chave copiada."),
      (e: unknown) => showError(e),
    );
  };
  return (
    <div className="scrim" role="presentation" onClick={onClose}>
      <div
        className="dialog"
        role="dialog"
        aria-modal="true"
        aria-label="Sua chave de recuperação"
        onClick={(e) => e.stopPropagation()}
      >
        <h2>Sua chave de recuperação</h2>
        <p className="muted">
          Guarde num lugar seguro (gerenciador de senhas, papel). Sem ela, um aparelho novo não lê as conversas
          antigas. Ninguém do Mirevalta consegue recuperar para você.
        </p>
        <pre className="recovery-key" aria-label="Chave de recuperação">
          {groupedKey(recoveryKey)}
        </pre>
        <div className="dialog-actions">
          <button type="button" className="button" onClick={copy}>
            Copiar
          </button>
          <button type="button" className="button primary" onClick={onClose}>
            Já guardei
          </button>
        </div>
      </div>
    </div>
  );
}
