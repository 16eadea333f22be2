// What the voice room lends its share collaborators: the room it is in now, its state and its services.
import type { SdkRoom } from "./sdk";
import type { VoiceDeps, VoiceState } from "./VoiceRoom";

export const SHARE_FAILED = "Não foi possível transmitir a tela.";

export interface ShareHost {
  /** The room the engine is in now; a share that awaited something goes on only while it is still this room. */
  currentRoom(): SdkRoom | null;
  state(): VoiceState;
  update(patch: Partial<VoiceState>): void;
  readonly deps: VoiceDeps;
}

export function errorText(error: unknown, fallback: string): string {
  if (error instanceof Error) return error.message || fallback;
  if (typeof error === "string" && error) return error;
  return fallback;
}
