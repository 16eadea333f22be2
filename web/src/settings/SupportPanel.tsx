import { useState } from "react";
import { Icon } from "../ui/Icon";
import { sendDiagnostics } from "./diagnostics";

type Result = { ok: true; id: string } | { ok: false; text: string } | null;

export function SupportPanel() {
  const [result, setResult] = useState<Result>(null);
  const send = () => {
    setResult(null);
    sendDiagnostics().then(
      (id) => setResult({ ok: true, id }),
      (error: unknown) =>
        setResult({
          ok: false,
          text: error instanceof Error && error.message ? error.message : "Não foi possível enviar.",
        }),
    );
  };
  return (
    <section className="panel support-panel">
      <h3>Suporte</h3>
      <button type="button" className="button" onClick={send}>
        <Icon name="bug" /> Enviar logs para o suporte
      </button>
      {result?.ok === true ? <p className="notice notice-ok">Logs enviados. Código: {result.id}</p> : null}
      {result?.ok === false ? (
        <p className="notice notice-error" role="alert">
          {result.text}
        </p>
      ) : null}
      <p className="muted">Versão, sistema e erros recentes. Mensagens e chaves nunca são enviadas.</p>
    </section>
  );
}
