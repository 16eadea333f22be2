// A post of the squads' feed as the client reads it from the service.

export interface Post {
  id: string;
  author_name: string;
  author_avatar: string | null;
  squad_name: string;
  created_at: string;
  can_delete: boolean;
  body: string | null;
  media_url: string | null;
  media_type: string | null;
  media_duration_ms: number | null;
  expires_at: string | null;
  reactions: Record<string, number>;
  my_reactions: string[];
}

export const FEED_REACTIONS = [
  { kind: "MVP", label: "MVP" },
  { kind: "PINOU", label: "Pinou!" },
  { kind: "F", label: "F no Chat" },
] as const;

const text = (v: unknown): string | null => (typeof v === "string" ? v : null);
const finite = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

export function readReactions(value: unknown): Record<string, number> {
  const out: Record<string, number> = {};
  if (typeof value !== "object" || value === null) return out;
  for (const [kind, count] of Object.entries(value as Record<string, unknown>)) {
    const n = finite(count);
    if (n !== null) out[kind] = n;
  }
  return out;
}

export function readMyReactions(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((k): k is string => typeof k === "string") : [];
}

export function readPost(value: unknown): Post | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  const id = typeof v.id === "number" ? String(v.id) : text(v.id);
  if (!id) return null;
  return {
    id,
    author_name: text(v.author_name) ?? "",
    author_avatar: text(v.author_avatar),
    squad_name: text(v.squad_name) ?? "",
    created_at: text(v.created_at) ?? "",
    can_delete: v.can_delete === true,
    body: text(v.body),
    media_url: text(v.media_url),
    media_type: text(v.media_type),
    media_duration_ms: finite(v.media_duration_ms),
    expires_at: text(v.expires_at),
    reactions: readReactions(v.reactions),
    my_reactions: readMyReactions(v.my_reactions),
  };
}

export function readPosts(value: unknown): Post[] {
  if (!Array.isArray(value)) return [];
  return value.map(readPost).filter((p): p is Post => p !== null);
}
