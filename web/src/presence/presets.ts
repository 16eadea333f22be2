// Status presets, the presence dot and the one-line presence texts.
import { relativeTime } from "../ui/format";

export type PresenceDot = "on" | "dnd" | "idle";

export interface StatusPreset {
  text: string;
  emoji: string;
  dot: PresenceDot;
  trayId: string;
}

export const STATUS_PRESETS: readonly StatusPreset[] = Object.freeze([
  { text: "Disponível", emoji: "🟢", dot: "on", trayId: "status:available" },
  { text: "Jogando", emoji: "🎮", dot: "on", trayId: "status:playing" },
  { text: "Não perturbe", emoji: "⛔", dot: "dnd", trayId: "status:dnd" },
  { text: "Ausente", emoji: "🌙", dot: "idle", trayId: "status:away" },
]);

export const AWAY = STATUS_PRESETS[3]!;

export function presenceDot(statusText: string | null | undefined): PresenceDot {
  return STATUS_PRESETS.find((p) => p.text === statusText)?.dot ?? "on";
}

export interface Activity {
  user: { id: string; username: string; display_name: string | null; avatar_url: string | null };
  online: boolean;
  status: string | null;
  game: { title: string } | null;
  listening: { name: string } | null;
  jam_url: string | null;
  status_text: string | null;
  status_emoji: string | null;
  last_seen_at: string | null;
}

function text(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

/** One entry of `people` from "/activity/home", or null without a user id. */
export function readActivity(value: unknown): Activity | null {
  if (typeof value !== "object" || value === null) return null;
  const r = value as Record<string, unknown>;
  const u = (typeof r.user === "object" && r.user !== null ? r.user : {}) as Record<string, unknown>;
  const id = typeof u.id === "string" || typeof u.id === "number" ? String(u.id) : null;
  if (!id) return null;
  const game = typeof r.game === "object" && r.game !== null ? text((r.game as Record<string, unknown>).title) : null;
  const listening =
    typeof r.listening === "object" && r.listening !== null ? text((r.listening as Record<string, unknown>).name) : null;
  return {
    user: { id, username: text(u.username) ?? "", display_name: text(u.display_name), avatar_url: text(u.avatar_url) },
    online: r.online === true,
    status: text(r.status),
    game: game ? { title: game } : null,
    listening: listening ? { name: listening } : null,
    jam_url: text(r.jam_url),
    status_text: text(r.status_text),
    status_emoji: text(r.status_emoji),
    last_seen_at: text(r.last_seen_at),
  };
}

function statusLine(activity: Pick<Activity, "status_text" | "status_emoji">): string | null {
  if (!activity.status_text) return null;
  return `${activity.status_emoji ?? ""} ${activity.status_text}`.trim();
}

/** The presence line of the home screen and the squad member list. */
export function activityText(activity: Activity, now: number = Date.now()): string {
  if (activity.game) return `Jogando ${activity.game.title}`;
  if (activity.listening) return `Ouvindo ${activity.listening.name}`;
  if (activity.jam_url) return "Numa Jam do Spotify";
  const status = statusLine(activity);
  if (status) return status;
  if (activity.online) return "Online agora";
  // A person who hides it comes without a last-seen time; an unreadable one says no more than that.
  const seen = relativeTime(activity.last_seen_at, now);
  if (seen) return `Visto ${seen}`;
  return "Offline";
}

export interface FriendLine {
  text: string;
  style: "playing" | "listening" | "online" | null;
}

/** The presence line of the friends panel. */
export function friendLine(friend: { online?: boolean }, activity: Activity | null): FriendLine {
  if (activity?.game) return { text: `Jogando ${activity.game.title}`, style: "playing" };
  if (activity?.listening) return { text: `Ouvindo ${activity.listening.name}`, style: "listening" };
  const status = activity ? statusLine(activity) : null;
  if (status) return { text: status, style: null };
  return friend.online ? { text: "Online", style: "online" } : { text: "Offline", style: null };
}
