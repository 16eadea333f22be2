// A squad's events as the squad page reads them, the next one for the chat's strip, and answering one.
import { apiRequest } from "../service/api";

export type RsvpStatus = "CONFIRMED" | "TENTATIVE" | "DECLINED";

export const RSVP_CHOICES: readonly { status: RsvpStatus; label: string }[] = Object.freeze([
  { status: "CONFIRMED", label: "Vou" },
  { status: "TENTATIVE", label: "Talvez" },
  { status: "DECLINED", label: "Não vou" },
]);

export interface SquadEvent {
  id: string;
  squad_id: string | null;
  title: string;
  game_title: string | null;
  start_time: string;
  end_time: string;
  max_slots: number;
  confirmed_count: number;
  tentative_count: number;
  my_status: RsvpStatus | null;
  can_manage: boolean;
}

function text(value: unknown): string | null {
  return typeof value === "string" ? value : typeof value === "number" ? String(value) : null;
}

function count(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) && value > 0 ? value : 0;
}

/** The `events` of "/squads/{id}/events"; entries without an id or times are left out. */
export function readEvents(value: unknown): SquadEvent[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((entry) => {
    if (typeof entry !== "object" || entry === null) return [];
    const r = entry as Record<string, unknown>;
    const id = text(r.id);
    const start = text(r.start_time);
    const end = text(r.end_time);
    if (!id || !start || !end) return [];
    const status = r.my_status;
    return [
      {
        id,
        squad_id: text(r.squad_id),
        title: text(r.title) ?? "",
        game_title: text(r.game_title),
        start_time: start,
        end_time: end,
        max_slots: count(r.max_slots),
        confirmed_count: count(r.confirmed_count),
        tentative_count: count(r.tentative_count),
        my_status: status === "CONFIRMED" || status === "TENTATIVE" || status === "DECLINED" ? status : null,
        can_manage: r.can_manage === true,
      },
    ];
  });
}

/** The title shown for an event: its own, else the game's, else "Partida". */
export function eventTitle(event: Pick<SquadEvent, "title" | "game_title">): string {
  return event.title || event.game_title || "Partida";
}

/** The first event of the list that ends after now (an event still running counts). */
export function nextEvent(events: readonly SquadEvent[], now: number = Date.now()): SquadEvent | null {
  return events.find((e) => Date.parse(e.end_time) > now) ?? null;
}

/** The start of the strip: short weekday, day, hour and minute. */
export function eventStart(iso: string): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return "";
  return date.toLocaleString("pt-BR", { weekday: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });
}

/** Answers an event; the caller reloads the list it came from. */
export async function rsvp(event: Pick<SquadEvent, "id">, status: RsvpStatus): Promise<void> {
  await apiRequest(`/events/${encodeURIComponent(event.id)}/rsvp`, { method: "POST", body: { status } });
}
