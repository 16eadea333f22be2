// The desktop shell's facilities that the foundation uses: the page's own window (with its resize
// notifications), its web view and the application's version. Every call is made only inside the shell;
// outside it each operation does nothing (or answers its "nothing" value). Failures are swallowed: window
// chrome never shows an error to the user.
import { invoke, isDesktopShell } from "./bridge";
import { WINDOW_RESIZED_EVENT, onShellEvent } from "./event";

export type WindowAction = "minimize" | "toggleMaximize" | "close";

const WINDOW_COMMAND: Record<WindowAction, string> = {
  minimize: "plugin:window|minimize",
  toggleMaximize: "plugin:window|toggle_maximize",
  close: "plugin:window|close",
};

export async function windowAction(action: WindowAction): Promise<void> {
  if (!isDesktopShell()) return;
  try {
    await invoke(WINDOW_COMMAND[action]);
  } catch {
    // ignored: the window stays as it is
  }
}

/** Lets the user move the frameless window by the pressed title bar. */
export async function startWindowDrag(): Promise<void> {
  if (!isDesktopShell()) return;
  try {
    await invoke("plugin:window|start_dragging");
  } catch {
    // ignored
  }
}

/** Runs `handler` after every change of the main window's size; answers the stop operation. */
export function onWindowResized(handler: () => void): () => void {
  if (!isDesktopShell()) return () => {};
  return onShellEvent(WINDOW_RESIZED_EVENT, () => handler());
}

export async function isWindowMaximized(): Promise<boolean> {
  if (!isDesktopShell()) return false;
  try {
    return (await invoke<unknown>("plugin:window|is_maximized")) === true;
  } catch {
    return false;
  }
}

/** Brings the main window back and gives it the focus (after a sign-in in the system browser). */
export async function focusMainWindow(): Promise<void> {
  if (!isDesktopShell()) return;
  try {
    await invoke("plugin:window|unminimize");
  } catch {
    // ignored
  }
  try {
    await invoke("plugin:window|set_focus");
  } catch {
    // ignored
  }
}

export async function setWebviewZoom(value: number): Promise<void> {
  if (!isDesktopShell()) return;
  try {
    await invoke("plugin:webview|set_webview_zoom", { value });
  } catch {
    // ignored
  }
}

/** The program's version inside the shell; null outside it or when the shell does not answer. */
export async function appVersion(): Promise<string | null> {
  if (!isDesktopShell()) return null;
  try {
    const value = await invoke<unknown>("plugin:app|version");
    return typeof value === "string" ? value : null;
  } catch {
    return null;
  }
}
