// Push-to-talk through the shell's global shortcut: the key opens the microphone while held, also while a
// game has the focus. Applied at start and again on every change of the desktop preferences.
import { isDesktopShell } from "../shell/bridge";
import type { ShortcutState } from "../shell/globalShortcut";
import { type DesktopPrefs, onDesktopPrefs, readDesktopPrefs } from "../prefs/desktopPrefs";

/** Where the microphone goes: the voice room when joined, else an active call. */
export interface MicTarget {
  inRoom(): boolean;
  setRoomMic(on: boolean, silent: boolean): void;
  setCallMic?(on: boolean): boolean;
}

export interface ShortcutFacility {
  register(key: string, handler: (state: ShortcutState) => void): Promise<void>;
  unregister(key: string): Promise<void>;
}

// Global shortcuts are a shell module of their own, loaded with the first binding.
const shortcutModule = () => import("../shell/globalShortcut");
const shellShortcuts: ShortcutFacility = {
  register: (key, handler) => shortcutModule().then((m) => m.registerShortcut(key, handler)),
  unregister: (key) => shortcutModule().then((m) => m.unregisterShortcut(key)),
};

export function pttHandler(target: MicTarget): (state: ShortcutState) => void {
  return (state) => {
    const on = state === "Pressed";
    if (target.inRoom()) target.setRoomMic(on, true);
    else target.setCallMic?.(on);
  };
}

/** Binds push-to-talk for the life of the application root; answers the disposal. */
export function bindPushToTalk(target: MicTarget, shortcuts: ShortcutFacility = shellShortcuts, inShell = isDesktopShell()): () => void {
  if (!inShell) return () => {};
  let registered: string | null = null;
  let disposed = false;
  let chain = Promise.resolve();
  const handler = pttHandler(target);

  const apply = (prefs: DesktopPrefs) => {
    chain = chain.then(async () => {
      if (registered) {
        const key = registered;
        registered = null;
        await shortcuts.unregister(key).catch(() => {});
      }
      if (disposed || !prefs.pttEnabled) return;
      try {
        await shortcuts.register(prefs.pttKey, handler);
        registered = prefs.pttKey;
      } catch {
        // a key another program holds: push-to-talk stays without a key
      }
      if (target.inRoom()) target.setRoomMic(false, false);
      else target.setCallMic?.(false);
    });
  };

  apply(readDesktopPrefs());
  const stop = onDesktopPrefs(apply);
  return () => {
    disposed = true;
    stop();
    chain = chain.then(async () => {
      if (registered) await shortcuts.unregister(registered).catch(() => {});
      registered = null;
    });
  };
}
