// The squad's members with their roles and level; managers assign roles and levels, remove people, and the
// owner hands the squad over.
import { useState } from "react";
import { apiRequest } from "../service/api";
import { memberName, type Member } from "../squads/types";
import { Avatar } from "../ui/Avatar";
import { LEVEL_LABEL, canRemove, canSetLevel, canTransfer, inLower, isManager } from "./rules";
import type { SectionProps } from "./sectionParts";

export function MembersSection({ info, path, run, level, ownId, ask, members }: SectionProps & { members: Member[] }) {
  const manager = isManager(level);
  const [filter, setFilter] = useState("");
  const shownMembers = members.filter((m) => inLower(memberName(m), filter));
  return (
    <section aria-label={`Membros · ${members.length}`}>
      <h3>Membros · {members.length}</h3>
      <input aria-label="Buscar membro" placeholder="Buscar membro" value={filter} onChange={(e) => setFilter(e.target.value)} />
      <ul className="settings-list">
        {shownMembers.map((m) => {
          const display = memberName(m);
          const ids = m.roles.map((r) => r.id);
          const missing = info.roles.filter((r) => !ids.includes(r.id));
          const memberPath = `${path}/members/${encodeURIComponent(m.id)}`;
          return (
            <li key={m.id} className="member-settings-row" aria-label={display}>
              <span className="member-settings-avatar">
                <Avatar url={m.avatar_url} name={display} size={38} />
                <span className={m.online ? "member-settings-dot online" : "member-settings-dot"} />
              </span>
              <span className="member-text">
                <strong style={m.roles[0]?.color ? { color: m.roles[0].color } : undefined}>
                  {display}
                  {m.id === ownId ? " (você)" : ""}
                </strong>
                <small className="muted">@{m.username}</small>
              </span>
              <span className="role-chips">
                {m.roles.map((r) =>
                  manager ? (
                    <button
                      key={r.id}
                      type="button"
                      className="role-chip"
                      title="Tirar este cargo"
                      onClick={() => void run(() => apiRequest(`${memberPath}/roles`, { method: "PUT", body: { roleIds: ids.filter((id) => id !== r.id) } }))}
                    >
                      {r.name}
                    </button>
                  ) : (
                    <span key={r.id} className="role-chip">
                      {r.name}
                    </span>
                  ),
                )}
                {manager && missing.length > 0 ? (
                  <select
                    aria-label={`Cargo para ${display}`}
                    value=""
                    onChange={(e) => {
                      const id = e.target.value;
                      if (id) void run(() => apiRequest(`${memberPath}/roles`, { method: "PUT", body: { roleIds: [...ids, id] } }), "Cargo atribuído.");
                    }}
                  >
                    <option value="">+ cargo</option>
                    {missing.map((r) => (
                      <option key={r.id} value={r.id}>
                        {r.name}
                      </option>
                    ))}
                  </select>
                ) : null}
              </span>
              {canSetLevel(level, ownId, m) ? (
                <select
                  aria-label={`Nível de ${display}`}
                  value={m.role === "ADMIN" ? "ADMIN" : "MEMBER"}
                  onChange={(e) => void run(() => apiRequest(memberPath, { method: "PATCH", body: { role: e.target.value } }), "Nível atualizado.")}
                >
                  <option value="ADMIN">Admin</option>
                  <option value="MEMBER">Membro</option>
                </select>
              ) : (
                <span className="member-level">{LEVEL_LABEL[m.role]}</span>
              )}
              {canTransfer(level, ownId, m) ? (
                <button
                  type="button"
                  className="button"
                  onClick={async () => {
                    if (!(await ask(`Transferir o squad para ${display}? Você vira admin.`))) return;
                    void run(() => apiRequest(`${path}/transfer-owner`, { method: "POST", body: { userId: m.id } }), "Squad transferido.");
                  }}
                >
                  Tornar dono
                </button>
              ) : null}
              {canRemove(level, ownId, m) ? (
                <button
                  type="button"
                  className="button danger"
                  onClick={async () => {
                    if (!(await ask(`Remover ${display} do squad?`))) return;
                    void run(() => apiRequest(memberPath, { method: "DELETE" }), "Membro removido.");
                  }}
                >
                  Remover
                </button>
              ) : null}
            </li>
          );
        })}
      </ul>
    </section>
  );
}
