// Deep links through the shell: the addresses the program was started with, then each new one. Loaded on first
// use, so a page outside the shell never loads it.
import { invoke } from "./bridge";
import { DEEP_LINK_EVENT, onShellEvent } from "./event";

function urls(value: unknown): string[] {
  if (typeof value === "string") return [value];
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

/** The addresses the program was started with; none when the shell does not answer. */
export async function startLinks(): Promise<string[]> {
  try {
    return urls(await invoke<unknown>("plugin:deep-link|get_current"));
  } catch {
    return [];
  }
}

/** Runs `handler` with every address that reaches the running program; answers the stop operation. */
export function onDeepLinks(handler: (urls: string[]) => void): () => void {
  return onShellEvent(DEEP_LINK_EVENT, (payload) => {
    const list = urls(payload);
    if (list.length > 0) handler(list);
  });
}
