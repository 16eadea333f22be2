// The mini mode: a small window that stays above the game. One flag for the page (off at every load, never
// stored); the body carries the class "mini" while it is on, and the style sheet reshapes the layout from it.
import { invoke, isDesktopShell } from "../shell/bridge";
import "./mini.css";

type MiniListener = (on: boolean) => void;

let mini = false;
const listeners = new Set<MiniListener>();

const MINI_MIN = { width: 320, height: 200 };
const MINI_SIZE = { width: 380, height: 300 };
const NORMAL_MIN = { width: 940, height: 600 };
const NORMAL_SIZE = { width: 1280, height: 800 };

/** The window steps in their order; each one is tried even when an earlier one failed. */
function windowSteps(on: boolean): Array<[string, Record<string, unknown>]> {
  return on
    ? [
        ["plugin:window|set_min_size", { value: MINI_MIN }],
        ["plugin:window|set_size", { value: MINI_SIZE }],
        ["plugin:window|set_always_on_top", { value: true }],
      ]
    : [
        ["plugin:window|set_always_on_top", { value: false }],
        ["plugin:window|set_min_size", { value: NORMAL_MIN }],
        ["plugin:window|set_size", { value: NORMAL_SIZE }],
      ];
}

export function isMiniMode(): boolean {
  return mini;
}

/** Adds a listener told every switch; answers its removal. */
export function onMiniMode(listener: MiniListener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/**
 * Switches the mini mode. The page's state changes at once; the window follows inside the shell, step by step,
 * and a step the shell refuses leaves the window as it is without stopping the next one.
 */
export async function setMiniMode(on: boolean): Promise<void> {
  mini = on;
  document.body.classList.toggle("mini", on);
  for (const listener of [...listeners]) {
    try {
      listener(on);
    } catch {
      // one listener's fault does not keep the others from hearing
    }
  }
  if (!isDesktopShell()) return;
  for (const [name, args] of windowSteps(on)) {
    try {
      await invoke(name, args);
    } catch {
      // ignored: window chrome never shows an error
    }
  }
}
