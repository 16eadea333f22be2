// The chat header's way to the one-to-one call manager. The manager registers its `start` once messaging is
// ready; a call asked for before that waits for it a while and is placed then. One call waits at most: a
// new ask takes the place of the one waiting, which ends without a call, so repeated clicks ring once.
export type CallMode = "voice" | "video" | "screen";
export type CallStarter = (roomId: string, peerMxid: string, name: string, mode: CallMode) => void | Promise<void>;

export const CALL_START_FAILED = "Falha ao iniciar a chamada.";
/** How long a call waits for the call manager: messaging's start, not a ring minutes after the click. */
export const CALL_WAIT_MS = 15000;

interface Waiting {
  place(start: CallStarter): void;
  drop(): void;
}

let starter: CallStarter | null = null;
let waiting: Waiting | null = null;

export function setDirectCallStarter(next: CallStarter | null): void {
  starter = next;
  if (!next || !waiting) return;
  const call = waiting;
  waiting = null;
  call.place(next);
}

/** Ends the call still waiting for the manager without placing it (the sign-in it was asked in ended). */
export function dropWaitingCall(): void {
  const call = waiting;
  waiting = null;
  call?.drop();
}

export async function startDirectCall(roomId: string, peerMxid: string, name: string, mode: CallMode): Promise<void> {
  if (starter) return starter(roomId, peerMxid, name, mode);
  dropWaitingCall();
  return new Promise<void>((resolve, reject) => {
    const call: Waiting = {
      place: (start) => {
        clearTimeout(timer);
        void (async () => start(roomId, peerMxid, name, mode))().then(resolve, reject);
      },
      drop: () => {
        clearTimeout(timer);
        resolve();
      },
    };
    const timer = setTimeout(() => {
      if (waiting === call) waiting = null;
      reject(new Error(CALL_START_FAILED));
    }, CALL_WAIT_MS);
    waiting = call;
  });
}
