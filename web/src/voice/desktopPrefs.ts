// The desktop preferences record that the voice room, sharing, presence and the Divod stream read.
import { STORED_KEYS, readJson, writeJson } from "../app/storage";
import { type ProfileName, setCurrentScreenProfile } from "../sharing/profiles";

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

export const DEFAULT_DESKTOP_PREFS: DesktopPrefs = {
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
};

// Profiles renamed since earlier versions.
const RENAMED: Record<string, ProfileName> = { balanced: "sharp", source: "smooth" };

export function readDesktopPrefs(): DesktopPrefs {
  const stored = readJson(STORED_KEYS.desktopPrefs);
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return { ...DEFAULT_DESKTOP_PREFS };
  const merged = { ...DEFAULT_DESKTOP_PREFS, ...(stored as Partial<DesktopPrefs>) };
  const renamed = RENAMED[merged.screenProfile as string];
  if (renamed) merged.screenProfile = renamed;
  return merged;
}

type Listener = (prefs: DesktopPrefs) => void;
const listeners = new Set<Listener>();

export function writeDesktopPrefs(prefs: DesktopPrefs): void {
  writeJson(STORED_KEYS.desktopPrefs, prefs);
  setCurrentScreenProfile(prefs.screenProfile);
  for (const listener of [...listeners]) listener(prefs);
}

export function onDesktopPrefs(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Makes a profile current and keeps it in the stored preferences. */
export function storeScreenProfile(name: ProfileName): void {
  writeDesktopPrefs({ ...readDesktopPrefs(), screenProfile: name });
}
