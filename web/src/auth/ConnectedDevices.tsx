import { useCallback, useEffect, useState } from "react";
import { showError, showToast } from "../notices/toast";
import { apiRequest } from "../service/api";
import { Icon } from "../ui/Icon";
import { saveToken } from "../service/token";
import {
  createdDate,
  deviceName,
  lastSeenText,
  readSession,
  revokedOthersText,
  type AccountSession,
} from "./devices";

const FAILED = "Não foi possível desconectar.";

export function ConnectedDevices() {
  const [sessions, setSessions] = useState<AccountSession[] | null>(null);
  const [working, setWorking] = useState(false);

  const load = useCallback(async () => {
    try {
      const answer = await apiRequest("/me/sessions");
      const list = Array.isArray(answer.sessions) ? answer.sessions : [];
      setSessions(list.map(readSession).filter((s): s is AccountSession => s !== null));
    } catch {
      setSessions([]);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  const signOutOne = async (session: AccountSession) => {
    setWorking(true);
    try {
      await apiRequest(`/me/sessions/${encodeURIComponent(session.id)}`, { method: "DELETE" });
      showToast(session.device ? `${session.device} desconectado.` : "Aparelho desconectado.");
      await load();
    } catch (error) {
      showError(error, FAILED);
    } finally {
      setWorking(false);
    }
  };

  const signOutOthers = async () => {
    setWorking(true);
    try {
      const answer = await apiRequest("/me/sessions/revoke-others", { method: "POST" });
      if (typeof answer.token === "string" && answer.token !== "") await saveToken(answer.token);
      showToast(revokedOthersText(typeof answer.count === "number" ? answer.count : 0));
      await load();
    } catch (error) {
      showError(error, FAILED);
    } finally {
      setWorking(false);
    }
  };

  return (
    <section className="panel devices">
      <h3>Aparelhos conectados</h3>
      <p className="muted">Onde sua conta está aberta. Se não reconhecer um aparelho, desconecte e troque a senha.</p>
      {sessions === null ? (
        <p className="muted">Carregando…</p>
      ) : sessions.length === 0 ? (
        <p className="muted">Os aparelhos aparecem aqui depois do próximo login em cada um.</p>
      ) : (
        <ul className="device-list">
          {sessions.map((session) => (
            <li key={session.id}>
              <Icon name={session.client === "android" ? "mobile" : "screen"} />
              <div className="device-text">
                <strong>
                  {deviceName(session)}
                  {session.current ? <span className="tag">Este aparelho</span> : null}
                </strong>
                <small>
                  {lastSeenText(session.last_seen_at)} · desde {createdDate(session.created_at)}
                </small>
              </div>
              {session.current ? null : (
                <button type="button" className="button" disabled={working} onClick={() => void signOutOne(session)}>
                  Sair
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
      {sessions?.some((s) => !s.current) ? (
        <button type="button" className="button danger" disabled={working} onClick={() => void signOutOthers()}>
          Sair de todos os outros aparelhos
        </button>
      ) : null}
    </section>
  );
}
