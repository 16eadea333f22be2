// The squad dialogs that the menus, the rail and the squad page open: one at a time, above everything.
import { useEffect, useState } from "react";

export type SquadOverlay =
  | { kind: "invite"; squadId: string; voice: boolean }
  | { kind: "voice"; squadId: string }
  | { kind: "settings"; squadId: string };

type Listener = (overlay: SquadOverlay | null) => void;
let current: SquadOverlay | null = null;
const listeners = new Set<Listener>();

export function openSquadOverlay(overlay: SquadOverlay | null): void {
  current = overlay;
  for (const listener of [...listeners]) listener(current);
}

export function closeSquadOverlay(): void {
  openSquadOverlay(null);
}

export function useSquadOverlay(): SquadOverlay | null {
  const [value, setValue] = useState(current);
  useEffect(() => {
    setValue(current);
    listeners.add(setValue);
    return () => void listeners.delete(setValue);
  }, []);
  return value;
}
