import { describe, expect, it } from "vitest";
import { dayStrip, durationMinutes, eventTimes, groupByDay, isLive, readLocalInput, slotCount, slotPips } from "./agendaRules";

describe("agenda rules", () => {
  it("draws confirmed, then tentative pips, never more than twelve", () => {
    const twelve = slotPips({ max_slots: 12, confirmed_count: 3, tentative_count: 2 });
    expect(twelve.length).toBe(12);
    expect(twelve.filter((p) => p === "full").length).toBe(3);
    expect(twelve.slice(3, 5)).toEqual(["half", "half"]);
    expect(twelve.slice(5).every((p) => p === "empty")).toBe(true);
    expect(slotPips({ max_slots: 20, confirmed_count: 15, tentative_count: 0 })).toEqual(Array(12).fill("full"));
  });

  it.each([
    ["", 60, 5],
    ["0", 60, 5],
    ["abc", 60, 5],
    ["-30", 60, 5],
    ["90", 90, 90],
  ])("reads the number entry %j as duration %i and slots %i", (entry, minutes, slots) => {
    expect(durationMinutes(entry)).toBe(minutes);
    expect(slotCount(entry)).toBe(slots);
  });

  it("makes the end from the start and the duration, and reads local times to the minute", () => {
    const start = readLocalInput("2026-12-16T21:30")!;
    expect(new Date(start).getHours()).toBe(21);
    expect(eventTimes(start, durationMinutes(""))).toEqual({
      startTime: new Date(start).toISOString(),
      endTime: new Date(start + 60 * 60_000).toISOString(),
    });
    expect(readLocalInput("")).toBeNull();
    expect(readLocalInput("amanhã")).toBeNull();
  });

  it("is live from its start up to, not including, its end", () => {
    const e = { start_time: "2026-12-16T10:00:00Z", end_time: "2026-12-16T12:00:00Z" };
    expect(isLive(e, Date.parse("2026-12-16T10:00:00Z"))).toBe(true);
    expect(isLive(e, Date.parse("2026-12-16T11:59:59Z"))).toBe(true);
    expect(isLive(e, Date.parse("2026-12-16T12:00:00Z"))).toBe(false);
    expect(isLive(e, Date.parse("2026-12-16T09:59:59Z"))).toBe(false);
  });

  it("counts and groups by the local start day, a late-evening event on its own day", () => {
    const now = new Date(2026, 11, 16, 9, 0).getTime();
    const late = { id: "a", start_time: new Date(2026, 11, 16, 23, 30).toISOString() };
    const next = { id: "b", start_time: new Date(2026, 11, 17, 0, 15).toISOString() };
    const later = { id: "c", start_time: new Date(2026, 11, 20, 20, 0).toISOString() };
    const strip = dayStrip([late, next, later], now);
    expect(strip.length).toBe(14);
    expect(strip.map((d) => d.count).slice(0, 5)).toEqual([1, 1, 0, 0, 1]);
    expect(strip[0]!.day).toBe(16);
    expect(strip[0]!.weekday).not.toContain(".");
    const groups = groupByDay([late, next, later], now);
    expect(groups.map((g) => g.heading.slice(0, 5))).toEqual(["Hoje", "Amanh", groups[2]!.heading.slice(0, 5)]);
    expect(groups[2]!.heading).toMatch(/dezembro/);
    expect(groups.map((g) => g.events.map((e) => e.id))).toEqual([["a"], ["b"], ["c"]]);
  });
});
