// The answer of a squad's settings as the overlay reads it.
import type { MemberLevel } from "../squads/types";
import type { AuditEntry } from "./rules";

export interface SquadRole {
  id: string;
  name: string;
  color: string;
  member_ids: string[];
}

export interface Invite {
  id: string;
  voice: boolean;
  creator_name: string | null;
  uses: number;
  max_uses: number | null;
  expires_at: string;
  url: string;
}

export interface SquadPrefs {
  muted: boolean;
  bip: boolean;
  voiceInvites: boolean;
}

export interface SquadSettingsInfo {
  squad: {
    name: string;
    description: string | null;
    avatar_url: string | null;
    member_count: number;
    created_at: string;
    permissions: Record<string, string>;
  };
  my_role: MemberLevel;
  roles: SquadRole[];
  invites: Invite[];
  prefs: SquadPrefs;
  audit: AuditEntry[];
}

type R = Record<string, unknown>;
const rec = (v: unknown): R => (typeof v === "object" && v !== null && !Array.isArray(v) ? (v as R) : {});
const str = (v: unknown): string | null => (typeof v === "string" ? v : typeof v === "number" ? String(v) : null);
const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const list = (v: unknown): R[] => (Array.isArray(v) ? v.map(rec) : []);

export function readSettings(value: unknown): SquadSettingsInfo {
  const r = rec(value);
  const s = rec(r.squad);
  const p = rec(r.prefs);
  const permissions: Record<string, string> = {};
  for (const [k, v] of Object.entries(rec(s.permissions))) if (typeof v === "string") permissions[k] = v;
  return {
    squad: {
      name: str(s.name) ?? "",
      description: str(s.description),
      avatar_url: str(s.avatar_url),
      member_count: num(s.member_count),
      created_at: str(s.created_at) ?? "",
      permissions,
    },
    my_role: r.my_role === "OWNER" || r.my_role === "ADMIN" ? r.my_role : "MEMBER",
    roles: list(r.roles).flatMap((x) => {
      const id = str(x.id);
      return id
        ? [{ id, name: str(x.name) ?? "", color: str(x.color) ?? "#FFFFFF", member_ids: Array.isArray(x.member_ids) ? x.member_ids.map(String) : [] }]
        : [];
    }),
    invites: list(r.invites).flatMap((x) => {
      const id = str(x.id);
      return id
        ? [{ id, voice: x.voice === true, creator_name: str(x.creator_name), uses: num(x.uses), max_uses: typeof x.max_uses === "number" ? x.max_uses : null, expires_at: str(x.expires_at) ?? "", url: str(x.url) ?? "" }]
        : [];
    }),
    prefs: { muted: p.muted === true, bip: p.bip !== false, voiceInvites: p.voiceInvites !== false },
    audit: list(r.audit).flatMap((x) => {
      const id = str(x.id);
      return id
        ? [{ id, actor_name: str(x.actor_name), action: str(x.action) ?? "", target_name: str(x.target_name), detail: rec(x.detail), created_at: str(x.created_at) ?? "" }]
        : [];
    }),
  };
}
