// The desktop preferences record, kept as JSON in local storage and read through these operations only. The
// voice room, sharing, the Divod stream, presence and the settings sync all read and write this one store, so
// every write reaches every listener.
import { STORED_KEYS, readJson, writeJson } from "./storage";

/** The names of the five screen profiles (their settings are in sharing/profiles). */
export type ProfileName = "native" | "sharp" | "smooth" | "light" | "competitive";

export interface DesktopPrefs {
  pttEnabled: boolean;
  pttKey: string;
  screenProfile: ProfileName;
  screenCodec: string;
  shareGame: boolean;
  autoAway: boolean;
  shareAudio: boolean;
  hideCursor: boolean;
  viewerBuffer: "fluid" | "minimal";
  replayBuffer: boolean;
  turboLayers: boolean;
}

export const DEFAULT_DESKTOP_PREFS: DesktopPrefs = Object.freeze({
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
const PROFILE_RENAMES: Record<string, ProfileName> = { balanced: "sharp", source: "smooth" };

type Listener = (prefs: DesktopPrefs) => void;
const listeners = new Set<Listener>();

export function readDesktopPrefs(): DesktopPrefs {
  const stored = readJson(STORED_KEYS.desktopPrefs);
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return { ...DEFAULT_DESKTOP_PREFS };
  const merged = { ...DEFAULT_DESKTOP_PREFS, ...(stored as Partial<DesktopPrefs>) };
  merged.screenProfile = (PROFILE_RENAMES[merged.screenProfile] ?? merged.screenProfile) as ProfileName;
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

/** Keeps a profile in the stored preferences, which makes it the current one. */
export function storeScreenProfile(name: ProfileName): void {
  writeDesktopPrefs({ ...readDesktopPrefs(), screenProfile: name });
}
