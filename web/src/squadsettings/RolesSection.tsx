// What a plain member may do (the owner changes it) and the squad's named, coloured roles.
import { useState } from "react";
import { apiRequest } from "../service/api";
import { MEMBER_PERMISSIONS, ROLE_COLORS, permissionToast } from "./rules";
import { type Run, type SectionProps, Swatches, Switch } from "./sectionParts";
import type { SquadRole } from "./settingsInfo";

function RoleRow({ role, path, run, ask }: { role: SquadRole; path: string; run: Run; ask: (question: string) => boolean | Promise<boolean> }) {
  const [renaming, setRenaming] = useState(false);
  const [name, setName] = useState(role.name);
  const n = role.member_ids.length;
  const leave = () => {
    setRenaming(false);
    const trimmed = name.trim();
    if (trimmed !== "" && trimmed !== role.name) {
      void run(() => apiRequest(`${path}/roles/${encodeURIComponent(role.id)}`, { method: "PATCH", body: { name: trimmed } }), "Cargo renomeado.");
    }
  };
  return (
    <li className="role-row" aria-label={role.name}>
      <span className="role-dot" style={{ background: role.color }} />
      {renaming ? (
        <input
          autoFocus
          maxLength={32}
          aria-label="Nome do cargo"
          value={name}
          onChange={(e) => setName(e.target.value)}
          onBlur={leave}
          onKeyDown={(e) => e.key === "Enter" && (e.currentTarget as HTMLInputElement).blur()}
        />
      ) : (
        <strong style={{ color: role.color }}>{role.name}</strong>
      )}
      <small className="muted">{n === 1 ? "1 pessoa" : `${n} pessoas`}</small>
      <Swatches
        label={`Cor de ${role.name}`}
        value={role.color}
        onPick={(color) => void run(() => apiRequest(`${path}/roles/${encodeURIComponent(role.id)}`, { method: "PATCH", body: { color } }))}
      />
      <button type="button" className="button" onClick={() => (setName(role.name), setRenaming(true))}>
        Renomear
      </button>
      <RoleDelete role={role} path={path} run={run} ask={ask} />
    </li>
  );
}

function RoleDelete({ role, path, run, ask }: { role: SquadRole; path: string; run: Run; ask: (question: string) => boolean | Promise<boolean> }) {
  return (
    <button
      type="button"
      className="button danger"
      onClick={async () => {
        if (!(await ask(`Apagar o cargo ${role.name}?`))) return;
        void run(() => apiRequest(`${path}/roles/${encodeURIComponent(role.id)}`, { method: "DELETE" }), "Cargo apagado.");
      }}
    >
      Apagar cargo
    </button>
  );
}

export function RolesSection({ info, path, run, level, ask }: SectionProps) {
  const owner = level === "OWNER";
  const [roleName, setRoleName] = useState("");
  const [roleColor, setRoleColor] = useState<string>(ROLE_COLORS[0]);
  return (
    <section aria-label="Cargos e permissões">
      <p>O nível (Dono, Admin, Membro) define o que cada um pode fazer. Os cargos dão nome e cor às pessoas na lista e no chat.</p>
      <h3>
        O que um Membro pode fazer {owner ? null : <small className="muted">Só o dono muda</small>}
      </h3>
      {MEMBER_PERMISSIONS.map((p) => (
        <Switch
          key={p.key}
          label={p.label}
          hint={p.hint}
          checked={info.squad.permissions[p.key] === "MEMBER"}
          disabled={!owner}
          onChange={(on) =>
            void run(
              () => apiRequest(`${path}/settings`, { method: "PATCH", body: { permissions: { [p.key]: on ? "MEMBER" : "ADMIN" } } }),
              permissionToast(p.label, on),
            )
          }
        />
      ))}
      <p className="muted">Dono e admins sempre podem tudo isso. Admins também removem membros comuns.</p>
      <h3>
        Cargos do squad <small className="muted">{info.roles.length} de 20</small>
      </h3>
      <div className="role-form">
        <input maxLength={32} aria-label="Nome do cargo" placeholder="Nome do cargo (ex.: Capitão, Sniper, Calouro)" value={roleName} onChange={(e) => setRoleName(e.target.value)} />
        <Swatches label="Cor do cargo" value={roleColor} onPick={setRoleColor} />
        <button
          type="button"
          className="button primary"
          disabled={roleName.trim() === ""}
          onClick={() =>
            void run(() => apiRequest(`${path}/roles`, { method: "POST", body: { name: roleName.trim(), color: roleColor } }), "Cargo criado.").then(
              (ok) => ok && (setRoleName(""), setRoleColor(ROLE_COLORS[0])),
            )
          }
        >
          Criar
        </button>
      </div>
      {info.roles.length === 0 ? (
        <p className="muted">Nenhum cargo ainda. Crie cargos para destacar quem faz o quê no squad.</p>
      ) : (
        <ul className="settings-list">
          {info.roles.map((role) => (
            <RoleRow key={role.id} role={role} path={path} run={run} ask={ask} />
          ))}
        </ul>
      )}
    </section>
  );
}
