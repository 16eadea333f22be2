// The chat header's way to the one-to-one call manager. The manager registers its `start` once messaging is
// ready; a call asked for before that waits for it and is placed then.
export type CallMode = "voice" | "video" | "screen";
export type CallStarter = (roomId: string, peerMxid: string, name: string, mode: CallMode) => void | Promise<void>;

let starter: CallStarter | null = null;
let waiting: ((ready: CallStarter) => void)[] = [];

export function setDirectCallStarter(next: CallStarter | null): void {
  starter = next;
  if (!next) return;
  const callers = waiting;
  waiting = [];
  for (const resume of callers) resume(next);
}

export async function startDirectCall(roomId: string, peerMxid: string, name: string, mode: CallMode): Promise<void> {
  const start = starter ?? (await new Promise<CallStarter>((resume) => waiting.push(resume)));
  await start(roomId, peerMxid, name, mode);
}
