// What each level sees and may do in a squad's settings, and the texts made from the settings' records.
import type { Member, MemberLevel } from "../squads/types";

export const MEMBER_PERMISSIONS = [
  { key: "invite", label: "Convidar pessoas", hint: "Criar links de convite e adicionar amigos ao squad." },
  { key: "voiceInvite", label: "Chamar para a voz", hint: "Mandar chamado para a sala de voz e criar convites de voz." },
  { key: "events", label: "Marcar partidas", hint: "Criar partidas na agenda do squad." },
  { key: "bip", label: "Mandar Bip", hint: "Chamar o squad inteiro com o alarme do Bip." },
  { key: "screen", label: "Transmitir a tela", hint: "Compartilhar a tela na sala de voz." },
] as const;

export const ROLE_COLORS = ["#F29B9B", "#F5C27A", "#7FE3D4", "#8FB8FF", "#B9A5F7", "#F58FD0", "#9BE38F", "#FFFFFF"] as const;

export const AUDIT_ACTIONS: Readonly<Record<string, string>> = {
  "member.add": "adicionou",
  "member.kick": "removeu",
  "member.leave": "saiu do squad",
  "member.join": "entrou por convite",
  "member.promote": "tornou admin",
  "member.demote": "tirou admin de",
  "member.roles": "mudou os cargos de",
  "squad.transfer": "transferiu o squad para",
  "role.create": "criou um cargo",
  "role.update": "editou um cargo",
  "role.delete": "apagou um cargo",
  "invite.create": "criou um convite",
  "invite.voice": "criou um convite para a voz",
  "invite.revoke": "cancelou um convite",
  "settings.description": "mudou a descrição",
  "channel.create": "criou uma sala",
  "channel.update": "editou uma sala",
  "channel.delete": "apagou uma sala",
  "settings.permissions": "mudou as permissões",
  "voice.invite": "chamou pessoas para a voz",
};

export const LEVEL_LABEL: Record<MemberLevel, string> = { OWNER: "Dono", ADMIN: "Admin", MEMBER: "Membro" };

export type SectionId = "overview" | "roles" | "members" | "invites" | "notifications" | "audit" | "danger";

export interface Section {
  id: SectionId;
  label: string;
  group: string;
}

export function isManager(level: MemberLevel): boolean {
  return level !== "MEMBER";
}

/** The side list's sections for a level, in order, each under its group. */
export function sectionsFor(level: MemberLevel): Section[] {
  const manager = isManager(level);
  const all: (Section & { shown: boolean })[] = [
    { id: "overview", label: "Visão geral", group: "Configurações", shown: true },
    { id: "roles", label: "Cargos e permissões", group: "Pessoas", shown: manager },
    { id: "members", label: "Membros", group: "Pessoas", shown: true },
    { id: "invites", label: "Convites", group: "Pessoas", shown: manager },
    { id: "notifications", label: "Minhas notificações", group: "Você", shown: true },
    { id: "audit", label: "Registro de auditoria", group: "Moderação", shown: manager },
    { id: "danger", label: level === "OWNER" ? "Apagar ou transferir" : "Sair do squad", group: "Moderação", shown: true },
  ];
  return all.filter((s) => s.shown).map(({ id, label, group }) => ({ id, label, group }));
}

/** "Remover": never on oneself or the owner; the owner removes anyone else, an admin only plain members. */
export function canRemove(myLevel: MemberLevel, myId: string, member: Pick<Member, "id" | "role">): boolean {
  if (member.id === myId || member.role === "OWNER") return false;
  return myLevel === "OWNER" || (myLevel === "ADMIN" && member.role === "MEMBER");
}

/** Only the owner changes levels, of everyone but itself (and so never the owner's). */
export function canSetLevel(myLevel: MemberLevel, myId: string, member: Pick<Member, "id" | "role">): boolean {
  return myLevel === "OWNER" && member.id !== myId && member.role !== "OWNER";
}

export function canTransfer(myLevel: MemberLevel, myId: string, member: Pick<Member, "id">): boolean {
  return myLevel === "OWNER" && member.id !== myId;
}

export function permissionToast(label: string, on: boolean): string {
  const lower = label.toLocaleLowerCase("pt-BR");
  return on ? `Membros podem: ${lower}.` : `Só admins: ${lower}.`;
}

export interface AuditEntry {
  id: string;
  actor_name: string | null;
  action: string;
  target_name: string | null;
  detail: Record<string, unknown>;
  created_at: string;
}

/** The pieces of an audit line after the actor: the action's text, the target, and the detail's texts. */
export function auditLine(entry: AuditEntry): { actor: string; action: string; target: string | null; extra: string } {
  let extra = "";
  const roles = entry.detail.roles;
  if (Array.isArray(roles)) {
    const names = roles.filter((r): r is string => typeof r === "string");
    extra += ` · ${names.length > 0 ? names.join(", ") : "sem cargos"}`;
  }
  if (typeof entry.detail.name === "string") extra += ` · ${entry.detail.name}`;
  return {
    actor: entry.actor_name || "Alguém",
    // Only the table's own entries: an action named like an object property ("constructor") stays its name.
    action: Object.hasOwn(AUDIT_ACTIONS, entry.action) ? AUDIT_ACTIONS[entry.action]! : entry.action,
    target: entry.target_name || null,
    extra,
  };
}

/** "Apagar squad" goes on only when the answer, trimmed, is the name exactly. */
export function deleteConfirmed(answer: string | null, name: string): boolean | null {
  if (answer === null) return null;
  return answer.trim() === name;
}

/** "Salvar alterações": a name of at least 2 characters and some change. */
export function canSave(name: string, description: string, savedName: string, savedDescription: string | null): boolean {
  if (name.trim().length < 2) return false;
  return name.trim() !== savedName || description.trim() !== (savedDescription ?? "");
}

export function inLower(name: string, query: string): boolean {
  return name.toLocaleLowerCase("pt-BR").includes(query.trim().toLocaleLowerCase("pt-BR"));
}
