// The records of squads, their channels and members as the client reads them from the service.

export interface Squad {
  id: string;
  name: string;
  avatar_url: string | null;
  member_count: number;
  matrix_room_id: string | null;
}

export interface Peer {
  id: string;
  username: string;
}

export type ChannelKind = "text" | "voice";

export interface Channel {
  id: string;
  kind: ChannelKind;
  name: string;
  topic: string | null;
  position: number;
  is_default: boolean;
  matrix_room_id: string | null;
  user_limit: number | null;
  peers: Peer[];
}

export type MemberLevel = "OWNER" | "ADMIN" | "MEMBER";

export interface MemberRole {
  id: string;
  name: string;
  color: string | null;
}

export interface Member {
  id: string;
  username: string;
  display_name: string | null;
  avatar_url: string | null;
  online: boolean;
  role: MemberLevel;
  roles: MemberRole[];
  name_color: string | null;
  matrix_id: string | null;
}

function text(value: unknown): string | null {
  return typeof value === "string" ? value : typeof value === "number" ? String(value) : null;
}

function record(value: unknown): Record<string, unknown> | null {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

export function readSquad(value: unknown): Squad | null {
  const r = record(value);
  const id = r && text(r.id);
  if (!r || !id) return null;
  return {
    id,
    name: text(r.name) ?? "",
    avatar_url: text(r.avatar_url),
    member_count: typeof r.member_count === "number" ? r.member_count : 0,
    matrix_room_id: text(r.matrix_room_id),
  };
}

export function readPeers(value: unknown): Peer[] {
  if (!Array.isArray(value)) return [];
  const peers: Peer[] = [];
  for (const entry of value) {
    const r = record(entry);
    const id = r && text(r.id);
    if (!r || !id) continue;
    peers.push({ id, username: text(r.username) ?? id });
  }
  return peers;
}

export function readChannel(value: unknown): Channel | null {
  const r = record(value);
  const id = r && text(r.id);
  if (!r || !id || (r.kind !== "text" && r.kind !== "voice")) return null;
  return {
    id,
    kind: r.kind,
    name: text(r.name) ?? "",
    topic: text(r.topic),
    position: typeof r.position === "number" ? r.position : 0,
    is_default: r.is_default === true,
    matrix_room_id: text(r.matrix_room_id),
    user_limit: typeof r.user_limit === "number" && r.user_limit > 0 ? r.user_limit : null,
    peers: readPeers(r.peers),
  };
}

export function readMember(value: unknown): Member | null {
  const r = record(value);
  const id = r && text(r.id);
  if (!r || !id) return null;
  const roles: MemberRole[] = [];
  if (Array.isArray(r.roles)) {
    for (const entry of r.roles) {
      const role = record(entry);
      const roleId = role && text(role.id);
      if (role && roleId) roles.push({ id: roleId, name: text(role.name) ?? "", color: text(role.color) });
    }
  }
  return {
    id,
    username: text(r.username) ?? "",
    display_name: text(r.display_name),
    avatar_url: text(r.avatar_url),
    online: r.online === true,
    role: r.role === "OWNER" || r.role === "ADMIN" ? r.role : "MEMBER",
    roles,
    name_color: text(r.name_color),
    matrix_id: text(r.matrix_id),
  };
}

export function readList<T>(value: unknown, read: (v: unknown) => T | null): T[] {
  if (!Array.isArray(value)) return [];
  const out: T[] = [];
  for (const entry of value) {
    const item = read(entry);
    if (item) out.push(item);
  }
  return out;
}

export function memberName(member: { display_name?: string | null; username: string }): string {
  return member.display_name ? member.display_name : member.username;
}
