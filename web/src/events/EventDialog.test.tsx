import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { installFetch, json } from "../test/fakeFetch";
import { EventDialog, type EventFormKeep } from "./EventDialog";

describe("EventDialog", () => {
  it.each([
    ["0", "1", 60, 1],
    ["", "x", 60, 5],
    ["1", "100", 1, 100],
    ["100", "0", 100, 5],
  ])("duration %s and slots %s go out as %i minutes and %i slots", async (duration, slots, minutes, maxSlots) => {
    const { calls } = installFetch([json(200, { id: "e1" })]);
    const keep: EventFormKeep = { start: "2026-12-20T20:00", duration, slots };
    render(<EventDialog squadId="sq-1" keep={keep} onKeep={() => {}} onClose={() => {}} onCreated={() => {}} onError={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Criar partida" }));
    await waitFor(() => expect(calls).toHaveLength(1));
    const body = JSON.parse(String(calls[0]!.init.body));
    expect((Date.parse(body.endTime) - Date.parse(body.startTime)) / 60000).toBe(minutes);
    expect(body.maxSlots).toBe(maxSlots);
  });
});
