// Restarting the program through the shell. Loaded on first use, so a page outside the shell never loads it.
import { invoke } from "./bridge";

/** Starts the program again; an answer means it did not happen. */
export async function restartProgram(): Promise<void> {
  await invoke("plugin:process|restart");
}
