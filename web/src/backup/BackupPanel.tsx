// "Backup das conversas" in the account settings: create the backup, show its recovery key, or turn it on
// here with the key from the device that made it.
import { useCallback, useEffect, useState } from "react";
import { MESSAGING_UNAVAILABLE } from "../matrix/session";
import { showToast } from "../notices/toast";
import "./backup.css";
import { RecoveryKeyDialog } from "./RecoveryKeyDialog";
import {
  backupStatus,
  createBackup,
  currentRecoveryKey,
  restoreBackup,
  type BackupStatus,
} from "./keyBackup";

const MIN_KEY_LENGTH = 20;

function messageOf(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}

export function BackupPanel() {
  const [status, setStatus] = useState<BackupStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [shownKey, setShownKey] = useState<string | null>(null);
  const [typed, setTyped] = useState("");
  const [progress, setProgress] = useState<string | null>(null);

  const reload = useCallback(() => {
    setStatus(null);
    backupStatus().then(setStatus, (e: unknown) => setError(messageOf(e, MESSAGING_UNAVAILABLE)));
  }, []);
  useEffect(reload, [reload]);

  const create = async () => {
    setBusy(true);
    setError(null);
    try {
      setShownKey(await createBackup());
      reload();
    } catch (e) {
      setError(messageOf(e, "Não foi possível criar o backup."));
    } finally {
      setBusy(false);
    }
  };

  const restore = async () => {
    setBusy(true);
    setError(null);
    try {
      const { imported } = await restoreBackup(typed, (done, total) =>
        setProgress(`Recuperando chaves: ${done} de ${total}…`),
      );
      setProgress(null);
      setTyped("");
      showToast(`Backup ativo neste PC: ${imported} chave(s) recuperada(s). As mensagens antigas vão abrindo.`);
      reload();
    } catch (e) {
      setProgress(null);
      setError(messageOf(e, "Não foi possível restaurar."));
    } finally {
      setBusy(false);
    }
  };

  const showCurrent = async () => {
    try {
      const key = await currentRecoveryKey();
      if (key) setShownKey(key);
    } catch (e) {
      setError(messageOf(e, MESSAGING_UNAVAILABLE));
    }
  };

  return (
    <section className="panel settings-panel" aria-label="Backup das conversas">
      <h3>Backup das conversas</h3>
      <p className="muted small">
        As conversas são criptografadas de ponta a ponta. Com o backup, um aparelho novo lê as mensagens antigas
        usando a sua chave de recuperação. O servidor guarda tudo cifrado e não consegue abrir.
      </p>
      {error ? (
        <button type="button" className="backup-note" role="alert" onClick={() => setError(null)}>
          {error}
        </button>
      ) : null}
      {!status && !error ? <p className="muted">Verificando…</p> : null}
      {status && status.serverVersion === null ? (
        <button type="button" className="button primary" disabled={busy} onClick={() => void create()}>
          Criar backup
        </button>
      ) : null}
      {status && status.serverVersion !== null && status.activeHere ? (
        <div className="setting-row">
          <div className="setting-text">
            <strong>Ativo neste PC</strong>
            <span className="muted small">As chaves novas vão para o backup sozinhas.</span>
          </div>
          {status.hasKey ? (
            <button type="button" className="button" onClick={() => void showCurrent()}>
              Ver chave de recuperação
            </button>
          ) : null}
        </div>
      ) : null}
      {status && status.serverVersion !== null && !status.activeHere ? (
        <div className="backup-restore">
          <label className="field">
            <span>Chave de recuperação</span>
            <input
              value={typed}
              autoComplete="off"
              spellCheck={false}
              autoCorrect="off"
              autoCapitalize="off"
              placeholder="EsTc 1234 abcd …"
              onChange={(e) => setTyped(e.target.value)}
            />
          </label>
          <button
            type="button"
            className="button primary"
            disabled={busy || typed.trim().length < MIN_KEY_LENGTH}
            onClick={() => void restore()}
          >
            Ativar e recuperar mensagens antigas
          </button>
          {progress ? <p className="muted small">{progress}</p> : null}
          <p className="muted small">
            A chave aparece no aparelho onde o backup foi criado (Ajustes › Conta › Backup das conversas).
          </p>
        </div>
      ) : null}
      {shownKey ? <RecoveryKeyDialog recoveryKey={shownKey} onClose={() => setShownKey(null)} /> : null}
    </section>
  );
}
