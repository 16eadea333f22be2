// Events with the fields the agenda shows beyond the squad page's strip: the squad's name and the cover.
import { apiRequest } from "../service/api";
import { readEvents, type SquadEvent } from "../squads/events";

export interface AgendaEvent extends SquadEvent {
  squad_name: string;
  game_cover: string | null;
}

export interface Game {
  id: string;
  title: string;
  cover_url: string | null;
  max_multiplayer_slots: number | null;
}

export interface TimelineEntry {
  id: string;
  type: string;
  name: string;
  label: string | null;
  start_time: string;
  end_time: string;
}

function text(value: unknown): string | null {
  return typeof value === "string" ? value : typeof value === "number" ? String(value) : null;
}

function records(value: unknown): Record<string, unknown>[] {
  return Array.isArray(value) ? value.filter((v): v is Record<string, unknown> => typeof v === "object" && v !== null) : [];
}

export function readAgendaEvents(value: unknown): AgendaEvent[] {
  const raw = records(value);
  return readEvents(value).map((e) => {
    const r = raw.find((x) => text(x.id) === e.id) ?? {};
    return { ...e, squad_name: text(r.squad_name) ?? "", game_cover: text(r.game_cover) };
  });
}

export function readGames(value: unknown): Game[] {
  return records(value).flatMap((r) => {
    const id = text(r.id);
    if (!id) return [];
    const slots = r.max_multiplayer_slots;
    return [
      {
        id,
        title: text(r.title) ?? "",
        cover_url: text(r.cover_url),
        max_multiplayer_slots: typeof slots === "number" && slots > 0 ? slots : null,
      },
    ];
  });
}

export function readTimeline(value: unknown): TimelineEntry[] {
  return records(value).flatMap((r) => {
    const id = text(r.id);
    const start = text(r.start_time);
    const end = text(r.end_time);
    if (!id || !start || !end) return [];
    return [{ id, type: text(r.type) ?? "", name: text(r.name) ?? "", label: text(r.label), start_time: start, end_time: end }];
  });
}

export async function squadEvents(squadId: string): Promise<AgendaEvent[]> {
  const answer = await apiRequest(`/squads/${encodeURIComponent(squadId)}/events`);
  return readAgendaEvents(answer.events);
}

export async function upcomingEvents(): Promise<AgendaEvent[]> {
  const answer = await apiRequest("/events/upcoming");
  return readAgendaEvents(answer.events);
}

export async function deleteEvent(eventId: string): Promise<void> {
  await apiRequest(`/events/${encodeURIComponent(eventId)}`, { method: "DELETE" });
}

export async function searchGames(query: string): Promise<Game[]> {
  const answer = await apiRequest(`/games/search?q=${encodeURIComponent(query)}`);
  return readGames(answer.games);
}
