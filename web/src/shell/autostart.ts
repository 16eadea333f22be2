// Start at logon through the shell. Loaded on first use, so a page outside the shell never loads it. Failures
// are swallowed: the switch keeps showing the chosen value.
import { invoke, isDesktopShell } from "./bridge";

/** Whether the program starts at logon; false outside the shell or when the shell does not answer. */
export async function getAutostart(): Promise<boolean> {
  if (!isDesktopShell()) return false;
  try {
    return (await invoke<unknown>("plugin:autostart|is_enabled")) === true;
  } catch {
    return false;
  }
}

export async function setAutostart(on: boolean): Promise<void> {
  if (!isDesktopShell()) return;
  try {
    await invoke(on ? "plugin:autostart|enable" : "plugin:autostart|disable");
  } catch {
    // ignored
  }
}
