// The chat header's way to the one-to-one call manager. The call manager is not part of this build yet: until
// it registers its `start`, a call asked for from a chat says so in the view's error line.
export type CallMode = "voice" | "video" | "screen";
export type CallStarter = (roomId: string, peerMxid: string, name: string, mode: CallMode) => void | Promise<void>;

export const CALLS_NOT_YET = "As chamadas 1:1 ainda não estão disponíveis nesta versão.";

let starter: CallStarter | null = null;

export function setDirectCallStarter(next: CallStarter | null): void {
  starter = next;
}

export async function startDirectCall(roomId: string, peerMxid: string, name: string, mode: CallMode): Promise<void> {
  if (!starter) throw new Error(CALLS_NOT_YET);
  await starter(roomId, peerMxid, name, mode);
}
