import { useState } from "react";
import { Icon } from "../ui/Icon";
import { SwitchRow } from "../settings/controls";
import { checkForUpdates, getUpdateChannel, installUpdate, setUpdateChannel, type UpdateState } from "./updateFlow";
import { useUpdateSnapshot } from "./useUpdateState";

/** How much of the full installer has arrived, while it downloads. */
export function DownloadMeter({ state }: { state: UpdateState }) {
  const download = state.download;
  if (!download) return null;
  const total = download.total && download.total > 0 ? download.total : undefined;
  return (
    <progress
      className="update-download"
      aria-label="Download da atualização"
      max={total}
      value={total ? Math.min(download.received, total) : undefined}
    />
  );
}

/** Shows the state the settings screen keeps fresh: the screen checks when it opens, not this panel. */
export function UpdatePanel() {
  const state = useUpdateSnapshot();
  const [checking, setChecking] = useState(false);
  const [beta, setBeta] = useState(() => getUpdateChannel() === "beta");

  const check = () => {
    setChecking(true);
    void checkForUpdates().finally(() => setChecking(false));
  };

  return (
    <section className="panel update-panel">
      <h3>Atualizações</h3>
      {state.available ? (
        <>
          <p>
            Versão {state.version} disponível.{state.notes ? ` ${state.notes}` : ""}
          </p>
          <div className="row-actions">
            <button type="button" className="button primary" disabled={state.installing} onClick={() => void installUpdate()}>
              <Icon name="download" /> {state.installing ? "Instalando…" : "Atualizar e reiniciar"}
            </button>
            {state.installing ? <DownloadMeter state={state} /> : null}
          </div>
        </>
      ) : (
        <div className="row-actions">
          <button type="button" className="button ghost" disabled={checking} onClick={check}>
            <Icon name="download" /> {checking ? "Verificando…" : "Verificar atualização"}
          </button>
        </div>
      )}
      {state.error ? (
        <p className="notice notice-error" role="alert">
          {state.error}
        </p>
      ) : null}
      <p className="muted small">
        O Mirevalta verifica sozinho ao abrir e a cada 6 horas; a atualização é assinada e baixada do servidor do Mirevalta.
      </p>
      <SwitchRow
        label="Receber versões beta"
        hint="As novidades chegam antes, para testar com o squad. Pode ter algum defeito."
        checked={beta}
        onChange={(on) => {
          setBeta(on);
          void setUpdateChannel(on ? "beta" : "stable");
        }}
      />
    </section>
  );
}
