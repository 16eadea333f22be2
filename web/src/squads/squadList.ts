// The user's squads, as the app root keeps them: one list for the page, reloaded from the service.
import { cachedListRequest } from "../auth/cachedList";
import { useEffect, useState } from "react";
import { readList, readSquad, type Squad } from "./types";

type Listener = (squads: readonly Squad[]) => void;

let squads: readonly Squad[] = [];
const listeners = new Set<Listener>();

export function currentSquads(): readonly Squad[] {
  return squads;
}

export function onSquads(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function publish(next: readonly Squad[]): void {
  squads = next;
  for (const listener of [...listeners]) listener(squads);
}

/** GET "/squads" and replace the list; a failure keeps it. */
export async function reloadSquads(): Promise<void> {
  try {
    const answer = await cachedListRequest("/squads");
    publish(readList(answer.squads, readSquad));
  } catch {
    // the last list stays
  }
}

/** Forgets the list at sign-out. */
export function clearSquads(): void {
  publish([]);
}

export function useSquads(): readonly Squad[] {
  const [value, setValue] = useState(squads);
  useEffect(() => {
    setValue(squads);
    return onSquads(setValue);
  }, []);
  return value;
}
