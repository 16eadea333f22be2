import { installUpdate } from "./updateFlow";
import { DownloadMeter } from "./UpdatePanel";
import { useUpdateSnapshot } from "./useUpdateState";

/** Above the signed-in window's other banners while an update waits to be installed. */
export function UpdateBanner() {
  const state = useUpdateSnapshot();
  if (!state.available) return null;
  return (
    <div className="banner update-banner" role="status">
      Nova versão {state.version} do Mirevalta disponível.{" "}
      <button type="button" className="button ghost small" disabled={state.installing} onClick={() => void installUpdate()}>
        {state.installing ? "Instalando…" : "Atualizar e reiniciar"}
      </button>
      {state.installing ? <DownloadMeter state={state} /> : null}
    </div>
  );
}
