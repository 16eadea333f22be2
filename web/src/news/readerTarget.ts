// What the article reader shows: one value for the page (or none), with listeners. The link routing opens it;
// the reader overlay follows it.

export type ReaderTarget =
  | { kind: "video"; youtubeId?: string; src?: string; title: string | null }
  | { kind: "article"; url: string; image: string | null; title: string | null; source: string | null };

type ReaderListener = (target: ReaderTarget | null) => void;

let current: ReaderTarget | null = null;
const listeners = new Set<ReaderListener>();

export function readerTarget(): ReaderTarget | null {
  return current;
}

/** Shows the reader for a target; null closes it. */
export function openReader(target: ReaderTarget | null): void {
  current = target;
  for (const listener of [...listeners]) listener(target);
}

export function onReaderTarget(listener: ReaderListener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
