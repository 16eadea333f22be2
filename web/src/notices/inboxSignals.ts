// The inbox and the Bip's alarm live apart (the bell in the rail, the alarm over the whole page); these two
// signals join them: the alarm asks the inbox to reload after an answer or a silence, and the inbox's
// "Responder Bip" shows a Bip's alarm again.
import type { ServiceNotification } from "./notifications";

type Listener<T> = (value: T) => void;

function signal<T>() {
  const listeners = new Set<Listener<T>>();
  return {
    emit(value: T): void {
      for (const listener of [...listeners]) listener(value);
    },
    on(listener: Listener<T>): () => void {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

export const inboxReload = signal<void>();
export const bipAlarmRequest = signal<ServiceNotification>();
