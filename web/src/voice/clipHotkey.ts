// The clip shortcut, registered only while a Divod stream with the instant replay runs.
import { isDesktopShell } from "../shell/bridge";

// Global shortcuts are a shell module of their own, loaded with the first registration.
const shortcutModule = () => import("../shell/globalShortcut");

export const CLIP_SHORTCUT = "Alt+Shift+F10";

let registered: string | null = null;
let onClip: () => void = () => {};

/** What a press of the clip key does (saving the clip); set by the clips feature. */
export function setClipHandler(handler: () => void): void {
  onClip = handler;
}

// Registrations run one after another, each for the latest wish: a stream that starts and stops at once
// must not leave the key registered by a registration that finished after the release.
let wanted = false;
let queue: Promise<void> = Promise.resolve();

export function setClipHotkey(on: boolean): void {
  if (!isDesktopShell()) return;
  wanted = on;
  queue = queue.then(applyWish);
}

async function applyWish(): Promise<void> {
  const on = wanted;
  if (registered) {
    const key = registered;
    registered = null;
    await shortcutModule()
      .then((m) => m.unregisterShortcut(key))
      .catch(() => {});
  }
  if (!on) return;
  try {
    const { registerShortcut } = await shortcutModule();
    await registerShortcut(CLIP_SHORTCUT, (state) => {
      if (state === "Pressed") onClip();
    });
    registered = CLIP_SHORTCUT;
  } catch {
    // a key taken by another program: no clip shortcut this time
  }
}

export function registeredClipKey(): string | null {
  return registered;
}
