import { describe, expect, it } from "vitest";
import type { MonitorInfo, WindowInfo } from "../shell/commands";
import { chosenTarget, firstSelection, monitorEntry, windowEntries } from "./pickerModel";

const m0: MonitorInfo = { index: 0, name: "Tela 1 (HDMI-1)", width: 1920, height: 1080, primary: false };
const m1: MonitorInfo = { index: 1, name: "Tela 2 (DP-1)", width: 2560, height: 1440, primary: true };
const w: WindowInfo = { title: "x".repeat(70), exe: "game", monitorIndex: 1, x: 0, y: 0, width: 800, height: 600 };

describe("share picker", () => {
  it.each([
    ["the game's monitor first", [m0, m1], { index: 0, game: "Valorant" }, "m:1", "m:0"],
    ["a game on an unlisted monitor is ignored", [m0, m1], { index: 3, game: "Valorant" }, null, "m:1"],
    ["the previous monitor while still listed", [m0, m1], null, "m:0", "m:0"],
    ["a previous monitor gone gives the primary", [m0, m1], null, "m:7", "m:1"],
    ["no primary: the first", [m0], null, null, "m:0"],
    ["no monitors: index 0", [], null, null, "m:0"],
  ] as const)("selects %s", (_, monitors, game, previous, expected) => {
    expect(firstSelection([...monitors], game, previous)).toBe(expected);
  });

  it("writes the entries and resolves a window to its own monitor", () => {
    expect(monitorEntry(m1, { index: 1, game: "Valorant" })).toBe("Tela 2 (DP-1) · 2560×1440 · principal · Valorant");
    expect(windowEntries(Array(25).fill(w))).toHaveLength(20);
    expect(windowEntries([w])[0]).toBe(`${"x".repeat(60)} · 800×600`);
    expect(chosenTarget("w:0", [m0, m1], [w])).toEqual({ monitor: m1, window: w });
    expect(chosenTarget("m:0", [m0, m1], [w])).toEqual({ monitor: m0, window: null });
    expect(chosenTarget("m:5", [m0, m1], [w]).monitor).toBeNull();
  });
});
