import { useEffect, useState } from "react";
import { onConnectionState, probeHealth, type ConnectionState } from "./connection";

export function ServerBanner() {
  const [state, setState] = useState<ConnectionState>("online");
  const [testing, setTesting] = useState(false);
  useEffect(() => onConnectionState(setState), []);
  if (state === "online") return null;
  const retry = () => {
    setTesting(true);
    void probeHealth().finally(() => setTesting(false));
  };
  return (
    <div className="server-banner" role="status">
      <span className="pulse-dot" aria-hidden="true" />
      <span>Sem conexão com o servidor do Mirevalta. Suas conversas salvas continuam aqui; reconectamos sozinhos.</span>
      <button type="button" onClick={retry} disabled={testing}>
        {testing ? "Testando…" : "Tentar agora"}
      </button>
    </div>
  );
}
