// Invite links that reach the program as deep links: those it was started with, then each new one.
import { invoke, isDesktopShell, listen } from "../shell/bridge";
import { SERVICE_ORIGIN } from "../service/config";
import { parseInviteLink } from "./inviteLink";

export const DEEP_LINK_EVENT = "deep-link://new-url";

function urls(value: unknown): string[] {
  if (typeof value === "string") return [value];
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

// The link the program was started with is opened once per start: the watch is set up again whenever the
// signed-in user record changes (a status change replaces it), and must not jump to that squad again.
let startLinkTaken = false;

export function resetDeepLinksForTests(): void {
  startLinkTaken = false;
}

/** Runs `onCode` for every invite link; answers the stop operation. Outside the desktop shell it does nothing. */
export function watchDeepLinks(onCode: (code: string) => void): () => void {
  if (!isDesktopShell()) return () => {};
  let stopped = false;
  const take = (value: unknown) => {
    if (stopped) return;
    for (const url of urls(value)) {
      const code = parseInviteLink(url, SERVICE_ORIGIN);
      if (code) onCode(code);
    }
  };
  const stopListening = listen(DEEP_LINK_EVENT, take);
  if (!startLinkTaken) {
    startLinkTaken = true;
    invoke("plugin:deep-link|get_current").then(take, () => {});
  }
  return () => {
    stopped = true;
    stopListening();
  };
}
