import { useCallback, useEffect, useState, type ReactNode } from "react";
import { showError, showToast } from "../notices/toast";
import { Avatar } from "../ui/Avatar";
import { apiRequest } from "../service/api";
import { Icon } from "../ui/Icon";
import { InviteDialog } from "../invites/InviteDialog";
import { expiryText } from "../invites/inviteLink";
import { memberName, readList, readMember, type Member, type MemberLevel } from "../squads/types";
import {
  LEVEL_LABEL,
  MEMBER_PERMISSIONS,
  ROLE_COLORS,
  auditLine,
  canRemove,
  canSave,
  canSetLevel,
  canTransfer,
  deleteConfirmed,
  inLower,
  isManager,
  permissionToast,
  sectionsFor,
  type SectionId,
} from "./rules";
import { readSettings, type SquadPrefs, type SquadRole, type SquadSettingsInfo } from "./settingsInfo";
import "./squadSettings.css";

export interface SquadSettingsProps {
  squadId: string;
  ownId: string;
  onClose: () => void;
  onChanged: () => void;
  onLeft: () => void;
  confirm?: (question: string) => boolean;
  prompt?: (question: string) => string | null;
}

type Run = (request: () => Promise<unknown>, toast?: string) => Promise<boolean>;

function Swatches({ value, onPick, label }: { value: string; onPick: (color: string) => void; label: string }) {
  return (
    <span className="swatches" role="radiogroup" aria-label={label}>
      {ROLE_COLORS.map((color) => (
        <button
          key={color}
          type="button"
          role="radio"
          aria-checked={value.toUpperCase() === color}
          aria-label={color}
          className="swatch"
          style={{ background: color }}
          onClick={() => onPick(color)}
        />
      ))}
    </span>
  );
}

function Switch({ label, hint, checked, disabled, onChange }: { label: string; hint: ReactNode; checked: boolean; disabled: boolean; onChange: (on: boolean) => void }) {
  return (
    <label className="settings-switch">
      <span>
        <strong>{label}</strong>
        <small className="muted">{hint}</small>
      </span>
      <input type="checkbox" role="switch" aria-label={label} checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} />
    </label>
  );
}

function RoleRow({ role, path, run }: { role: SquadRole; path: string; run: Run }) {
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
      <RoleDelete role={role} path={path} run={run} />
    </li>
  );
}

let confirmFn: (q: string) => boolean = (q) => window.confirm(q);

function RoleDelete({ role, path, run }: { role: SquadRole; path: string; run: Run }) {
  return (
    <button
      type="button"
      className="button danger"
      onClick={() => {
        if (!confirmFn(`Apagar o cargo ${role.name}?`)) return;
        void run(() => apiRequest(`${path}/roles/${encodeURIComponent(role.id)}`, { method: "DELETE" }), "Cargo apagado.");
      }}
    >
      Apagar cargo
    </button>
  );
}

export function SquadSettings({ squadId, ownId, onClose, onChanged, onLeft, confirm, prompt }: SquadSettingsProps) {
  const ask = confirm ?? ((q: string) => window.confirm(q));
  confirmFn = ask;
  const askText = prompt ?? ((q: string) => window.prompt(q));
  const path = `/squads/${encodeURIComponent(squadId)}`;
  const [info, setInfo] = useState<SquadSettingsInfo | null>(null);
  const [members, setMembers] = useState<Member[]>([]);
  const [section, setSection] = useState<SectionId>("overview");
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const [roleName, setRoleName] = useState("");
  const [roleColor, setRoleColor] = useState<string>(ROLE_COLORS[0]);
  const [filter, setFilter] = useState("");
  const [inviting, setInviting] = useState(false);
  const [gone, setGone] = useState(false);

  const load = useCallback(async () => {
    try {
      const [settings, list] = await Promise.all([apiRequest(`${path}/settings`), apiRequest(`${path}/members`)]);
      const read = readSettings(settings);
      setInfo(read);
      setMembers(readList(list.members, readMember));
      return read;
    } catch (error) {
      showError(error);
      return null;
    }
  }, [path]);

  useEffect(() => {
    void load().then((read) => {
      if (!read) return;
      setName(read.squad.name);
      setDescription(read.squad.description ?? "");
    });
  }, [load]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);

  const run: Run = async (request, toast) => {
    try {
      await request();
    } catch (error) {
      showError(error);
      return false;
    }
    if (toast) showToast(toast);
    if (!gone) await load();
    onChanged();
    return true;
  };

  if (!info) {
    return (
      <div className="settings-overlay" role="dialog" aria-modal="true" aria-label="Configurações do squad">
        <p className="muted">Carregando configurações…</p>
        <button type="button" className="button" onClick={onClose}>
          Fechar configurações
        </button>
      </div>
    );
  }

  const level: MemberLevel = info.my_role;
  const manager = isManager(level);
  const owner = level === "OWNER";
  const sections = sectionsFor(level);
  const current = sections.some((s) => s.id === section) ? section : "overview";
  const squadName = info.squad.name;

  const saveOverview = async () => {
    const trimmed = name.trim();
    const desc = description.trim();
    await run(async () => {
      if (trimmed !== squadName) await apiRequest(path, { method: "PATCH", body: { name: trimmed } });
      if (desc !== (info.squad.description ?? "")) await apiRequest(`${path}/settings`, { method: "PATCH", body: { description: desc === "" ? null : desc } });
    }, "Squad atualizado.");
  };

  const overview = (
    <section aria-label="Visão geral">
      <Avatar url={info.squad.avatar_url} name={squadName} size={84} square />
      <label className="field">
        <span>Nome do squad</span>
        <input maxLength={40} value={name} disabled={!manager} onChange={(e) => setName(e.target.value)} />
      </label>
      <label className="field">
        <span>Descrição</span>
        <textarea maxLength={300} placeholder="Do que é o squad, horários, regras da casa…" value={description} disabled={!manager} onChange={(e) => setDescription(e.target.value)} />
      </label>
      {manager ? (
        <button type="button" className="button primary" disabled={!canSave(name, description, squadName, info.squad.description)} onClick={() => void saveOverview()}>
          Salvar alterações
        </button>
      ) : (
        <p className="muted">Só o dono ou admins editam essas informações.</p>
      )}
      <div className="settings-figures">
        <span>
          <strong>{info.squad.member_count}</strong> membros
        </span>
        <span>
          <strong>{info.roles.length}</strong> cargos
        </span>
        <span>
          <strong>{info.squad.created_at ? new Date(info.squad.created_at).toLocaleDateString("pt-BR", { month: "long", year: "numeric" }) : "—"}</strong> criado em
        </span>
      </div>
    </section>
  );

  const roles = (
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
            <RoleRow key={role.id} role={role} path={path} run={run} />
          ))}
        </ul>
      )}
    </section>
  );

  const shownMembers = members.filter((m) => inLower(memberName(m), filter));
  const memberSection = (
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
              <span className="avatar-with-dot">
                <Avatar url={m.avatar_url} name={display} size={38} />
                <span className={m.online ? "presence-dot online" : "presence-dot"} />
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
                  onClick={() => {
                    if (!ask(`Transferir o squad para ${display}? Você vira admin.`)) return;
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
                  onClick={() => {
                    if (!ask(`Remover ${display} do squad?`)) return;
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

  const invites = (
    <section aria-label="Convites">
      <div className="dialog-actions">
        <button type="button" className="button primary" onClick={() => setInviting(true)}>
          Criar convite
        </button>
        {info.invites.length > 0 ? (
          <button
            type="button"
            className="button danger"
            onClick={() => {
              if (!ask("Cancelar todos os convites ativos?")) return;
              void run(() => apiRequest(`${path}/invite-link`, { method: "DELETE" }), "Convites cancelados.");
            }}
          >
            Cancelar todos
          </button>
        ) : null}
      </div>
      {info.invites.length === 0 ? (
        <p className="muted">Nenhum convite ativo.</p>
      ) : (
        <ul className="settings-list">
          {info.invites.map((i) => (
            <li key={i.id} className="invite-row">
              <span className="member-text">
                <strong>{i.voice ? "Convite para a voz" : "Convite do squad"}</strong>
                <small className="muted">
                  por {i.creator_name || "alguém"} · {i.uses}
                  {i.max_uses !== null ? `/${i.max_uses}` : ""} usos · {expiryText(i.expires_at)}
                </small>
              </span>
              <button
                type="button"
                className="button"
                onClick={() =>
                  void Promise.resolve()
                    .then(() => navigator.clipboard.writeText(i.url))
                    .then(() => showToast("Link copiado."), (e) => showError(e))
                }
              >
                Copiar
              </button>
              <button type="button" className="button danger" onClick={() => void run(() => apiRequest(`${path}/invites/${encodeURIComponent(i.id)}`, { method: "DELETE" }), "Convite cancelado.")}>
                Cancelar
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );

  const setPref = (key: keyof SquadPrefs, value: boolean) =>
    void run(() => apiRequest(`${path}/prefs`, { method: "PUT", body: { [key]: value } }), "Preferência salva.");
  const notifications = (
    <section aria-label="Minhas notificações">
      <Switch label="Silenciar squad" hint="Nenhum aviso deste squad (Bip, chamados, novidades)." checked={info.prefs.muted} disabled={false} onChange={(on) => setPref("muted", on)} />
      <Switch label="Receber Bip" hint="O alarme quando alguém chama o squad." checked={info.prefs.bip} disabled={info.prefs.muted} onChange={(on) => setPref("bip", on)} />
      <Switch
        label="Chamados para a voz"
        hint={
          <>
            {"Aviso com "}
            {'"Entrar"'}
            {" quando alguém te chama para a sala."}
          </>
        }
        checked={info.prefs.voiceInvites}
        disabled={info.prefs.muted}
        onChange={(on) => setPref("voiceInvites", on)}
      />
    </section>
  );

  const audit = (
    <section aria-label="Registro de auditoria">
      {info.audit.length === 0 ? (
        <p className="muted">Nada registrado ainda.</p>
      ) : (
        <ul className="settings-list">
          {info.audit.map((entry) => {
            const line = auditLine(entry);
            return (
              <li key={entry.id} className="audit-row">
                <Avatar name={line.actor} size={30} />
                <span>
                  {line.actor} {line.action}
                  {line.target ? (
                    <>
                      {" "}
                      <strong>{line.target}</strong>
                    </>
                  ) : null}
                  {line.extra}
                  <small className="muted">
                    {" "}
                    {entry.created_at
                      ? new Date(entry.created_at).toLocaleString("pt-BR", { day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" })
                      : ""}
                  </small>
                </span>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );

  const finish = (toast: string) => {
    setGone(true);
    showToast(toast);
    onChanged();
    onLeft();
  };
  const removeSquad = async () => {
    const ok = deleteConfirmed(askText(`Digite o nome do squad (${squadName}) para apagar:`), squadName);
    if (ok === null) return;
    if (!ok) {
      showToast({ kind: "error", title: "O nome não confere. Nada foi apagado." });
      return;
    }
    try {
      await apiRequest(path, { method: "DELETE" });
      finish("Squad apagado.");
    } catch (error) {
      showError(error);
    }
  };
  const leave = async () => {
    if (!ask(`Sair de ${squadName}?`)) return;
    try {
      await apiRequest(`${path}/members/${encodeURIComponent(ownId)}`, { method: "DELETE" });
      finish("Você saiu do squad.");
    } catch (error) {
      showError(error);
    }
  };
  const danger = owner ? (
    <section aria-label="Apagar ou transferir">
      <p>Para sair, transfira o squad para outra pessoa em Membros (“Tornar dono”). Apagar remove o squad, o chat e a agenda para todos.</p>
      <button type="button" className="button danger" onClick={() => void removeSquad()}>
        Apagar squad
      </button>
    </section>
  ) : (
    <section aria-label="Sair do squad">
      <p>Você deixa de ver o chat, a agenda e a sala de voz. Pode voltar por um convite.</p>
      <button type="button" className="button danger" onClick={() => void leave()}>
        Sair do squad
      </button>
    </section>
  );

  const bodies: Record<SectionId, ReactNode> = { overview, roles, members: memberSection, invites, notifications, audit, danger };
  const groups = [...new Set(sections.map((s) => s.group))];

  return (
    <div className="settings-overlay" role="dialog" aria-modal="true" aria-label="Configurações do squad">
      <nav className="settings-side" aria-label="Seções">
        <div className="settings-head">
          <Avatar url={info.squad.avatar_url} name={squadName} size={40} square />
          <span>
            <strong>{squadName}</strong>
            <small className="muted">
              {info.squad.member_count} membros · você é {LEVEL_LABEL[level].toLocaleLowerCase("pt-BR")}
            </small>
          </span>
        </div>
        {groups.map((group) => (
          <div key={group} role="group" aria-label={group}>
            <span className="menu-heading">{group}</span>
            {sections
              .filter((s) => s.group === group)
              .map((s) => (
                <button key={s.id} type="button" className="menu-item" aria-current={current === s.id ? "page" : undefined} onClick={() => setSection(s.id)}>
                  {s.label}
                </button>
              ))}
          </div>
        ))}
      </nav>
      <div className="settings-body">
        <button type="button" className="icon-button settings-close" aria-label="Fechar configurações" onClick={onClose}>
          <Icon name="close" /> <small>ESC</small>
        </button>
        {bodies[current]}
      </div>
      {inviting ? (
        <InviteDialog
          squadId={squadId}
          squadName={squadName}
          onClose={() => {
            setInviting(false);
            void load();
          }}
        />
      ) : null}
    </div>
  );
}
