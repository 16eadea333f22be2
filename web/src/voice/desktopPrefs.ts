// The desktop preferences as the voice room, sharing and the Divod stream read them. The record is kept by
// the one preferences store (../prefs/desktopPrefs), which presence and the settings sync use too, so every
// write reaches every listener.
import {
  DESKTOP_DEFAULTS,
  type DesktopPrefs as StoredDesktopPrefs,
  onDesktopPrefs as onStoredDesktopPrefs,
  readDesktopPrefs as readStoredDesktopPrefs,
  writeDesktopPrefs as writeStoredDesktopPrefs,
} from "../prefs/desktopPrefs";
import { type ProfileName, setCurrentScreenProfile } from "../sharing/profiles";

export interface DesktopPrefs extends StoredDesktopPrefs {
  screenProfile: ProfileName;
  viewerBuffer: "fluid" | "minimal";
}

export const DEFAULT_DESKTOP_PREFS: DesktopPrefs = { ...(DESKTOP_DEFAULTS as DesktopPrefs) };

export function readDesktopPrefs(): DesktopPrefs {
  return readStoredDesktopPrefs() as DesktopPrefs;
}

type Listener = (prefs: DesktopPrefs) => void;

// Registered when the voice side loads, before any other listener: whoever writes the preferences, their
// profile becomes the current screen profile first.
onStoredDesktopPrefs((prefs) => setCurrentScreenProfile(prefs.screenProfile as ProfileName));

export function writeDesktopPrefs(prefs: DesktopPrefs): void {
  writeStoredDesktopPrefs(prefs);
}

export function onDesktopPrefs(listener: Listener): () => void {
  return onStoredDesktopPrefs(listener as (prefs: StoredDesktopPrefs) => void);
}

/** Makes a profile current and keeps it in the stored preferences. */
export function storeScreenProfile(name: ProfileName): void {
  writeDesktopPrefs({ ...readDesktopPrefs(), screenProfile: name });
}
