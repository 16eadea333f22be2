// The service's notification records and how each kind is shown.
import type { ToastKind } from "./toast";

export interface ServiceNotification {
  id: string;
  type: string;
  title: string;
  body: string | null;
  data: Record<string, unknown>;
  read_at: string | null;
  created_at: string;
}

export function toastKindOf(type: string): ToastKind {
  if (type === "voice_invite") return "voice";
  if (["squad_member_joined", "squad_added", "friend_request", "friend_accepted"].includes(type)) return "invite";
  return "info";
}

/** A notification record from the wire, or null when it lacks what the client needs. */
export function readNotification(value: unknown): ServiceNotification | null {
  if (typeof value !== "object" || value === null) return null;
  const r = value as Record<string, unknown>;
  if (typeof r.id !== "string" && typeof r.id !== "number") return null;
  return {
    id: String(r.id),
    type: typeof r.type === "string" ? r.type : "",
    title: typeof r.title === "string" ? r.title : "",
    body: typeof r.body === "string" ? r.body : null,
    data: typeof r.data === "object" && r.data !== null ? (r.data as Record<string, unknown>) : {},
    read_at: typeof r.read_at === "string" ? r.read_at : null,
    created_at: typeof r.created_at === "string" ? r.created_at : "",
  };
}

export function windowFocused(): boolean {
  try {
    return document.hasFocus();
  } catch {
    return false;
  }
}
