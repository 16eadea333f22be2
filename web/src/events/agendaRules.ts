// The time and slot rules of the agenda: form entries, pips, the day strip and the grouping by local day.
import type { SquadEvent } from "../squads/events";

export const DEFAULT_DURATION_MIN = 120;
export const DEFAULT_SLOTS = 5;
export const MAX_PIPS = 12;
const MINUTE = 60_000;
const DAY = 24 * 60 * MINUTE;

/** A number field's entry; empty, zero or non-numeric gives the fallback. */
export function entryNumber(value: string, fallback: number): number {
  const n = Math.floor(Number(value.trim()));
  return value.trim() !== "" && Number.isFinite(n) && n > 0 ? n : fallback;
}

/** "Duração (min)": an unusable entry means one hour. */
export function durationMinutes(value: string): number {
  return entryNumber(value, 60);
}

/** "Vagas": an unusable entry means five. */
export function slotCount(value: string): number {
  return entryNumber(value, DEFAULT_SLOTS);
}

function pad(n: number): string {
  return String(n).padStart(2, "0");
}

/** The value of a local date-and-time field (minute precision) for a moment. */
export function localInputValue(time: number): string {
  const d = new Date(time);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

/** A local date-and-time field's value as a moment; null when it does not read. */
export function readLocalInput(value: string): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})$/.exec(value);
  if (!m) return null;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(m[4]), Number(m[5]));
  return Number.isNaN(d.getTime()) ? null : d.getTime();
}

/** Start and end of a new event as ISO texts. */
export function eventTimes(start: number, minutes: number): { startTime: string; endTime: string } {
  return { startTime: new Date(start).toISOString(), endTime: new Date(start + minutes * MINUTE).toISOString() };
}

export type Pip = "full" | "half" | "empty";

/** One pip per slot up to twelve: confirmed first, then tentative. */
export function slotPips(event: Pick<SquadEvent, "max_slots" | "confirmed_count" | "tentative_count">): Pip[] {
  const n = Math.min(Math.max(0, event.max_slots), MAX_PIPS);
  return Array.from({ length: n }, (_, i) =>
    i < event.confirmed_count ? "full" : i < event.confirmed_count + event.tentative_count ? "half" : "empty",
  );
}

/** Running now: start ≤ now < end. */
export function isLive(event: Pick<SquadEvent, "start_time" | "end_time">, now: number = Date.now()): boolean {
  return Date.parse(event.start_time) <= now && now < Date.parse(event.end_time);
}

/** The local calendar day of a moment, as "YYYY-MM-DD". */
export function localDayKey(time: number): string {
  const d = new Date(time);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

function startOfLocalDay(time: number): number {
  const d = new Date(time);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

export interface StripDay {
  key: string;
  weekday: string;
  day: number;
  count: number;
}

/** Fourteen local days from today, each with the number of events that start on it. */
export function dayStrip(events: readonly Pick<SquadEvent, "start_time">[], now: number = Date.now()): StripDay[] {
  const counts = new Map<string, number>();
  for (const e of events) {
    const t = Date.parse(e.start_time);
    if (Number.isFinite(t)) counts.set(localDayKey(t), (counts.get(localDayKey(t)) ?? 0) + 1);
  }
  const first = startOfLocalDay(now);
  return Array.from({ length: 14 }, (_, i) => {
    // Noon of each day keeps the step clear of daylight-saving shifts.
    const d = new Date(first + i * DAY + 12 * 60 * MINUTE);
    const key = localDayKey(d.getTime());
    return {
      key,
      weekday: d.toLocaleDateString("pt-BR", { weekday: "short" }).replace(/\./g, ""),
      day: d.getDate(),
      count: counts.get(key) ?? 0,
    };
  });
}

export interface DayGroup<T> {
  key: string;
  heading: string;
  events: T[];
}

/** The heading of a local day: "Hoje", "Amanhã" or the long weekday, day and month. */
export function dayHeading(time: number, now: number = Date.now()): string {
  const key = localDayKey(time);
  if (key === localDayKey(now)) return "Hoje";
  if (key === localDayKey(startOfLocalDay(now) + DAY + 12 * 60 * MINUTE)) return "Amanhã";
  return new Date(time).toLocaleDateString("pt-BR", { weekday: "long", day: "numeric", month: "long" });
}

/** Groups the list by local start day, keeping the list's order. */
export function groupByDay<T extends Pick<SquadEvent, "start_time">>(events: readonly T[], now: number = Date.now()): DayGroup<T>[] {
  const groups: DayGroup<T>[] = [];
  for (const e of events) {
    const t = Date.parse(e.start_time);
    const key = Number.isFinite(t) ? localDayKey(t) : "";
    let group = groups.find((g) => g.key === key);
    if (!group) {
      group = { key, heading: Number.isFinite(t) ? dayHeading(t, now) : "", events: [] };
      groups.push(group);
    }
    group.events.push(e);
  }
  return groups;
}

/** "HH:MM" in local time. */
export function clock(iso: string): string {
  const t = Date.parse(iso);
  if (!Number.isFinite(t)) return "";
  const d = new Date(t);
  return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

/** Whole minutes between start and end. */
export function durationOf(event: Pick<SquadEvent, "start_time" | "end_time">): number {
  return Math.max(0, Math.round((Date.parse(event.end_time) - Date.parse(event.start_time)) / MINUTE));
}

/** The full start: short weekday, day, short month, hour and minute. */
export function longStart(iso: string): string {
  const t = Date.parse(iso);
  if (!Number.isFinite(t)) return "";
  return new Date(t).toLocaleString("pt-BR", { weekday: "short", day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" });
}
