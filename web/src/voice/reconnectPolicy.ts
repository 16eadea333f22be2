// How soon the media room tries again after its connection broke. The SDK's own schedule backs off to
// seven seconds between tries and gives up after ten: a media server that restarted refuses the first
// resume and is then only tried again seconds after it answers, and a server stalled for longer than the
// schedule's sum drops the room. Here every try follows the last after about half a second, for a minute and a
// half: a try costs a socket on the service's own origin, and the refused resume and the full reconnect that
// follows it are two tries.
export interface RetryContext {
  readonly retryCount: number;
  readonly elapsedMs: number;
}

export const FIRST_RETRY_MAX_MS = 300;
export const RETRY_MS = 500;
export const GIVE_UP_AFTER_MS = 90_000;

export class QuickReconnectPolicy {
  constructor(private readonly random: () => number = Math.random) {}

  nextRetryDelayInMs({ retryCount, elapsedMs }: RetryContext): number | null {
    if (elapsedMs >= GIVE_UP_AFTER_MS) return null;
    // Spread out so that the members of a room that all lost it at once do not come back in one instant.
    if (retryCount === 0) return Math.round(this.random() * FIRST_RETRY_MAX_MS);
    return Math.round(RETRY_MS * (0.75 + this.random() * 0.5));
  }
}
