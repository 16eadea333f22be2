// The desktop preferences record, kept as JSON in local storage and read through these operations only.
import { STORED_KEYS, readJson, writeJson } from "./storage";

export interface DesktopPrefs {
  pttEnabled: boolean;
  pttKey: string;
  screenProfile: string;
  screenCodec: string;
  shareGame: boolean;
  autoAway: boolean;
  shareAudio: boolean;
  hideCursor: boolean;
  viewerBuffer: string;
  replayBuffer: boolean;
  turboLayers: boolean;
}

export const DESKTOP_DEFAULTS: DesktopPrefs = Object.freeze({
  pttEnabled: false,
  pttKey: "F8",
  screenProfile: "native",
  screenCodec: "auto",
  shareGame: true,
  autoAway: true,
  shareAudio: true,
  hideCursor: false,
  viewerBuffer: "fluid",
  replayBuffer: true,
  turboLayers: true,
});

// Profile names of older versions.
const PROFILE_RENAMES: Record<string, string> = { balanced: "sharp", source: "smooth" };

type Listener = (prefs: DesktopPrefs) => void;
const listeners = new Set<Listener>();

export function readDesktopPrefs(): DesktopPrefs {
  const stored = readJson(STORED_KEYS.desktopPrefs);
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return { ...DESKTOP_DEFAULTS };
  const merged = { ...DESKTOP_DEFAULTS, ...(stored as Partial<DesktopPrefs>) };
  merged.screenProfile = PROFILE_RENAMES[merged.screenProfile] ?? merged.screenProfile;
  return merged;
}

export function writeDesktopPrefs(prefs: DesktopPrefs): void {
  writeJson(STORED_KEYS.desktopPrefs, prefs);
  for (const listener of [...listeners]) listener(prefs);
}

export function onDesktopPrefs(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
