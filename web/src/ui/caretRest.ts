// A focused text field blinks its caret by drawing two frames a second for as long as it keeps the focus,
// which keeps the renderer and the GPU process awake while the program only sits there (the sign-in screen,
// a conversation left open). Like the desktop toolkits do, the caret stops blinking after a while without
// input and stays drawn; the next key, click or focus makes it blink again.
export const CARET_REST_MS = 10_000;
export const CARET_REST_CLASS = "caret-rest";

const WAKING_EVENTS = ["keydown", "pointerdown", "focusin"] as const;

/** Starts the rule for the document; the function returned stops it and lets the caret blink again. */
export function restCaretWhenIdle(): () => void {
  const root = document.documentElement;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const wake = () => {
    root.classList.remove(CARET_REST_CLASS);
    clearTimeout(timer);
    timer = setTimeout(() => root.classList.add(CARET_REST_CLASS), CARET_REST_MS);
  };
  for (const name of WAKING_EVENTS) document.addEventListener(name, wake, { capture: true, passive: true });
  wake();
  return () => {
    for (const name of WAKING_EVENTS) document.removeEventListener(name, wake, { capture: true });
    clearTimeout(timer);
    root.classList.remove(CARET_REST_CLASS);
  };
}
