import { useEffect, useState, useSyncExternalStore } from "react";
import { isOnline, peopleSnapshot, watchPeople } from "../people/peopleStore";
import { presenceDot } from "../presence/presets";
import { showError, showToast } from "../notices/toast";
import { Avatar } from "../ui/Avatar";
import { apiRequest } from "../service/api";
import { peopleCount } from "./inviteLink";
import { DialogFrame } from "../ui/DialogFrame";

export interface VoiceCandidate {
  id: string;
  username: string;
  display_name: string;
  avatar_url: string | null;
  online: boolean;
  member: boolean;
}

function readCandidates(value: unknown): VoiceCandidate[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((v) => {
    if (typeof v !== "object" || v === null) return [];
    const r = v as Record<string, unknown>;
    if (typeof r.id !== "string" && typeof r.id !== "number") return [];
    const username = typeof r.username === "string" ? r.username : "";
    return [
      {
        id: String(r.id),
        username,
        display_name: typeof r.display_name === "string" && r.display_name !== "" ? r.display_name : username,
        avatar_url: typeof r.avatar_url === "string" ? r.avatar_url : null,
        online: r.online === true,
        member: r.member === true,
      },
    ];
  });
}

/** Candidates whose display name or user name holds the query (pt-BR lower case). */
export function filterCandidates(list: readonly VoiceCandidate[], query: string): VoiceCandidate[] {
  const q = query.trim().toLocaleLowerCase("pt-BR");
  if (q === "") return [...list];
  return list.filter((c) => c.display_name.toLocaleLowerCase("pt-BR").includes(q) || c.username.includes(q));
}

/** The toast after a call: who got it and who turned calls off. */
export function callResult(invited: number, skipped: number): { title: string; body: string } {
  const title =
    invited === 0 ? "Ninguém foi chamado" : peopleCount(invited, `Chamado enviado para ${invited} pessoa`, `Chamado enviado para ${invited} pessoas`);
  const body = skipped > 0 ? `${skipped} desligou os chamados deste squad.` : "Eles recebem um aviso com o botão Entrar.";
  return { title, body };
}

export interface VoiceInviteDialogProps {
  squadId: string;
  squadName: string;
  inRoomIds: readonly string[];
  onClose: () => void;
  onVoiceLink: () => void;
}

export function VoiceInviteDialog({ squadId, squadName, inRoomIds, onClose, onVoiceLink }: VoiceInviteDialogProps) {
  const [people, setPeople] = useState<VoiceCandidate[] | null>(null);
  // Who is online, as every other list shows them.
  const activity = useSyncExternalStore(watchPeople, peopleSnapshot).activity;
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let alive = true;
    apiRequest(`/squads/${encodeURIComponent(squadId)}/voice/candidates`).then(
      (a) => alive && setPeople(readCandidates(a.people)),
      (e) => {
        if (!alive) return;
        showError(e);
        setPeople([]);
      },
    );
    return () => {
      alive = false;
    };
  }, [squadId]);

  const toggle = (id: string, on: boolean) =>
    setSelected((s) => {
      const next = new Set(s);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });

  const call = async () => {
    setBusy(true);
    try {
      const a = await apiRequest(`/squads/${encodeURIComponent(squadId)}/voice/invite`, {
        method: "POST",
        body: { userIds: [...selected] },
      });
      const n = (v: unknown) => (typeof v === "number" && v > 0 ? v : 0);
      showToast({ kind: "voice", ...callResult(n(a.invited), n(a.skipped)) });
      onClose();
    } catch (e) {
      showError(e);
      setBusy(false);
    }
  };

  const shown = filterCandidates(people ?? [], query);
  const inRoom = new Set(inRoomIds);
  return (
    <DialogFrame label="Chamar para a voz" onClose={onClose}>
      <h2>Chamar para a voz</h2>
      <p className="muted">Sala de voz · {squadName}</p>
      <input
        autoFocus
        aria-label="Buscar pessoas"
        placeholder="Buscar membros e amigos"
        value={query}
        onChange={(e) => setQuery(e.target.value)}
      />
      {people === null ? (
        <p className="muted">Carregando…</p>
      ) : shown.length === 0 ? (
        <p className="muted">{query.trim() !== "" ? "Ninguém para chamar com esse nome." : "Ninguém para chamar."}</p>
      ) : (
        <ul className="search-results" aria-label="Pessoas">
          {shown.map((c) => {
            const here = inRoom.has(c.id);
            const online = isOnline(c, activity);
            return (
              <li key={c.id}>
                <span className="avatar-with-dot">
                  <Avatar url={c.avatar_url} name={c.display_name} size={36} />
                  <span className={`presence-dot dot-${online ? presenceDot(activity[c.id]?.status_text) : "off"}`} role="img" aria-label={online ? "Online" : "Offline"} />
                </span>
                <span>
                  <strong>{c.display_name}</strong>
                  <small className="muted">
                    {here ? "Já está na sala" : c.member ? "Membro do squad" : "Amigo · entra no squad pelo convite"}
                  </small>
                </span>
                <input
                  type="checkbox"
                  aria-label={`Chamar ${c.display_name}`}
                  disabled={here}
                  checked={selected.has(c.id)}
                  onChange={(e) => toggle(c.id, e.target.checked)}
                />
              </li>
            );
          })}
        </ul>
      )}
      <button type="button" className="link-button" onClick={onVoiceLink}>
        Gerar link de convite direto para a voz
      </button>
      <div className="dialog-actions">
        <button type="button" className="button" onClick={onClose}>
          Cancelar
        </button>
        <button type="button" className="button primary" disabled={busy || selected.size === 0} onClick={() => void call()}>
          {busy ? "Chamando…" : selected.size > 0 ? `Chamar ${selected.size}` : "Chamar"}
        </button>
      </div>
    </DialogFrame>
  );
}
