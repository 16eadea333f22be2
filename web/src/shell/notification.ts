// Desktop notifications through the shell. Loaded on first use, so a page outside the shell never loads it.
import { invoke, isDesktopShell } from "./bridge";

/** A desktop notification, asking for permission first when it is not granted yet. */
export async function notifyDesktop(title: string, body: string): Promise<void> {
  if (!isDesktopShell()) return;
  try {
    let granted = (await invoke<unknown>("plugin:notification|is_permission_granted")) === true;
    if (!granted) granted = (await invoke<unknown>("plugin:notification|request_permission")) === "granted";
    if (!granted) return;
    await invoke("plugin:notification|notify", { options: { title, body } });
  } catch {
    // ignored
  }
}
