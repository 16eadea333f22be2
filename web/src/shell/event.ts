// The shell's application events, by name. The page keeps its own listeners (the bridge delivers every event
// to them); this module names the events the page listens to and hands out stop operations that are safe to
// run late or twice, since an owner may go away before or after its listener is set up.
import { listen } from "./bridge";

/** A tray menu item other than "open" and "quit"; the payload is the item's id. */
export const TRAY_ACTION_EVENT = "tray-action";
/** The main window changed its size; the payload is {width, height}. */
export const WINDOW_RESIZED_EVENT = "window:resized";
/** A deep link reached the running program; the payload is its address or a list of them. */
export const DEEP_LINK_EVENT = "deep-link://new-url";

export type ShellEventHandler = (payload: unknown) => void;

/** Listens to the application event `name`; answers the stop operation, which may run any number of times. */
export function onShellEvent(name: string, handler: ShellEventHandler): () => void {
  let stop: (() => void) | null = listen(name, handler);
  return () => {
    stop?.();
    stop = null;
  };
}
