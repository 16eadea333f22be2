// Which way the share picker starts a share inside the program: the native Divod stream or the browser's
// own capture.
import { STORED_KEYS, readText, writeText } from "../prefs/storage";
import { isDesktopShell } from "../shell/bridge";

export type ShareMode = "turbo" | "window";

export function readShareMode(): ShareMode {
  if (!isDesktopShell()) return "window";
  return readText(STORED_KEYS.shareMode) === "window" ? "window" : "turbo";
}

export function writeShareMode(mode: ShareMode): void {
  writeText(STORED_KEYS.shareMode, mode);
}
