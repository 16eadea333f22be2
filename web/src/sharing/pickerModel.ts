// What the share picker offers and selects first: the monitors, the game's monitor and the windows.
import type { GameMonitor, MonitorInfo, WindowInfo } from "../shell/commands";

export type Selection = `m:${number}` | `w:${number}`;

/** The game counts only when its monitor is listed (a game on a second graphics adapter is not). */
export function listedGame(monitors: MonitorInfo[], game: GameMonitor | null): GameMonitor | null {
  return game && monitors.some((m) => m.index === game.index) ? game : null;
}

export function firstSelection(monitors: MonitorInfo[], game: GameMonitor | null, previous: Selection | null): Selection {
  const g = listedGame(monitors, game);
  if (g) return `m:${g.index}`;
  if (previous?.startsWith("m:") && monitors.some((m) => `m:${m.index}` === previous)) return previous;
  const primary = monitors.find((m) => m.primary);
  return `m:${(primary ?? monitors[0])?.index ?? 0}`;
}

export function monitorEntry(monitor: MonitorInfo, game: GameMonitor | null): string {
  let text = `${monitor.name} · ${monitor.width}×${monitor.height}`;
  if (monitor.primary) text += " · principal";
  if (game && game.index === monitor.index) text += ` · ${game.game}`;
  return text;
}

export function windowEntries(windows: WindowInfo[]): string[] {
  return windows.slice(0, 20).map((w) => `${w.title.slice(0, 60)} · ${w.width}×${w.height}`);
}

/** The monitor and window a choice streams: a window's own monitor, else the selected monitor. */
export function chosenTarget(
  selection: Selection,
  monitors: MonitorInfo[],
  windows: WindowInfo[],
): { monitor: MonitorInfo | null; window: WindowInfo | null } {
  const [kind, value] = [selection.slice(0, 1), Number(selection.slice(2))];
  if (kind === "w") {
    const window = windows[value] ?? null;
    if (window) return { monitor: monitors.find((m) => m.index === window.monitorIndex) ?? null, window };
  }
  return { monitor: monitors.find((m) => m.index === value && kind === "m") ?? null, window: null };
}
