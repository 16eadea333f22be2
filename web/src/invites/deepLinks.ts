// Invite links that reach the program as deep links: those it was started with, then each new one.
import { isDesktopShell } from "../shell/bridge";
import { SERVICE_ORIGIN } from "../service/config";
import { parseInviteLink } from "./inviteLink";

type Taker = (urls: string[]) => void;

// The links the program was started with are opened once per start, by whichever watch is live when the
// shell answers: the watch is set up again whenever the signed-in user record changes (a status change
// replaces it), may be replaced before the answer arrives, and must not jump to that squad again.
let startAsked = false;
let heldStart: string[] | null = null;
const live = new Set<Taker>();

function giveStart(urls: string[]): void {
  const [taker] = live;
  if (taker) taker(urls);
  else heldStart = urls;
}

// The deep-link facility is a shell module of its own, loaded with the first watch.
const deepLinkModule = () => import("../shell/deepLink");

export function resetDeepLinksForTests(): void {
  startAsked = false;
  heldStart = null;
  live.clear();
}

/** Runs `onCode` for every invite link; answers the stop operation. Outside the desktop shell it does nothing. */
export function watchDeepLinks(onCode: (code: string) => void): () => void {
  if (!isDesktopShell()) return () => {};
  let stopped = false;
  let stopListening: (() => void) | null = null;
  const take: Taker = (urls) => {
    if (stopped) return;
    for (const url of urls) {
      const code = parseInviteLink(url, SERVICE_ORIGIN);
      if (code) onCode(code);
    }
  };
  live.add(take);
  if (heldStart) {
    const urls = heldStart;
    heldStart = null;
    take(urls);
  }
  const askStart = !startAsked;
  startAsked = true;
  deepLinkModule().then(
    (deepLink) => {
      if (askStart) void deepLink.startLinks().then(giveStart);
      if (!stopped) stopListening = deepLink.onDeepLinks(take);
    },
    () => {},
  );
  return () => {
    stopped = true;
    live.delete(take);
    stopListening?.();
  };
}
