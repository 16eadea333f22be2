// Whether anyone can see the page: its window may be in the tray, minimised or under a game. Work that only
// feeds what is drawn (the views' updates, statistics lines, the media SDK's bitrate reads) waits while the
// page is hidden and catches up the moment it is shown; what is heard, and the voice room's own watches,
// go on as they are.

export interface PageVisibility {
  readonly hidden: boolean;
  /** Calls `listener` at each change; answers the unsubscribe. */
  onChange(listener: (hidden: boolean) => void): () => void;
}

export function documentVisibility(doc: Document): PageVisibility {
  const listeners = new Set<(hidden: boolean) => void>();
  const changed = () => {
    for (const listener of [...listeners]) listener(doc.hidden);
  };
  return {
    get hidden() {
      return doc.hidden;
    },
    onChange(listener) {
      if (listeners.size === 0) doc.addEventListener("visibilitychange", changed);
      listeners.add(listener);
      return () => {
        if (listeners.delete(listener) && listeners.size === 0) doc.removeEventListener("visibilitychange", changed);
      };
    },
  };
}

const alwaysShown: PageVisibility = { hidden: false, onChange: () => () => {} };

/** The page's own visibility (always shown where there is no document). */
export const pageVisibility: PageVisibility = typeof document === "undefined" ? alwaysShown : documentVisibility(document);

/**
 * Passes each value of `subscribe` to `apply` while the page is shown; while it is hidden only the last one
 * is kept, and applied when the page is shown again. Answers the unsubscribe.
 */
export function whileShown<T>(subscribe: (listener: (value: T) => void) => () => void, apply: (value: T) => void, visibility: PageVisibility = pageVisibility): () => void {
  let held: { value: T } | null = null;
  const stopVisibility = visibility.onChange((hidden) => {
    if (hidden || !held) return;
    const { value } = held;
    held = null;
    apply(value);
  });
  const stopValues = subscribe((value) => {
    if (visibility.hidden) {
      held = { value };
      return;
    }
    held = null;
    apply(value);
  });
  return () => {
    stopValues();
    stopVisibility();
  };
}

/**
 * Calls `tick` every `ms` while the page is shown. No timer runs while it is hidden: a hidden page is not
 * woken for work nobody sees. When it is shown again, a tick that fell due meanwhile comes at once and the
 * count starts again from it; otherwise the one due comes at its time. Answers the stop.
 */
export function everyWhileShown(tick: () => void, ms: number, visibility: PageVisibility = pageVisibility): () => void {
  let due = Date.now() + ms;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const fire = () => {
    due = Date.now() + ms;
    schedule();
    tick();
  };
  const pause = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const schedule = () => {
    pause();
    timer = setTimeout(fire, Math.max(0, due - Date.now()));
  };
  const stopVisibility = visibility.onChange((hidden) => {
    if (hidden) pause();
    else if (Date.now() >= due) fire();
    else schedule();
  });
  if (!visibility.hidden) schedule();
  return () => {
    pause();
    stopVisibility();
  };
}
