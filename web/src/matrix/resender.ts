// Messages the homeserver did not take because it could not be reached, was restarting or was busy go out
// again on their own once it answers: in the order they were typed, each under its own transaction id (so the
// homeserver keeps one copy however often it is asked), a few times at most and only while they are recent.
// What it refused for good stays unsent for the user to resend or discard.

/** How many sends of its own a message gets at most. */
export const RESEND_ATTEMPTS = 5;
/** A message older than this is left for the user to decide about. */
export const RESEND_WINDOW_MS = 15 * 60 * 1000;

/** The parts of the SDK's local copy of a message that the resender reads. */
export interface UnsentLike {
  status: string | null;
  error?: unknown;
  getTxnId(): string | undefined;
  getTs(): number;
}

export interface RoomWithPending<E extends UnsentLike> {
  getPendingEvents(): E[];
}

export interface ResendTarget<E extends UnsentLike, R extends RoomWithPending<E>> {
  rooms(): R[];
  /** Whether a late copy of this event still means what it meant when it was made. */
  resendable(event: E): boolean;
  resend(event: E, room: R): Promise<unknown>;
}

/**
 * Whether the refusal of a send says nothing about the message itself: no answer, a timeout, a failing or busy
 * homeserver. A copy held back without an error of its own waited behind an earlier unsent message.
 */
export function refusedInPassing(error: unknown): boolean {
  if (error === null || error === undefined) return true;
  if (typeof error !== "object") return false;
  const { name, httpStatus } = error as { name?: unknown; httpStatus?: unknown };
  if (name === "ConnectionError" || name === "AbortError" || name === "TimeoutError") return true;
  return typeof httpStatus === "number" && (httpStatus === 429 || httpStatus >= 500);
}

export class Resender<E extends UnsentLike, R extends RoomWithPending<E>> {
  private readonly attempts = new Map<string, number>();
  private running = false;
  private again = false;

  constructor(
    private readonly target: ResendTarget<E, R>,
    private readonly now: () => number = Date.now,
  ) {}

  /** The homeserver answered: sends again what it did not take in passing. Runs one round at a time. */
  flush(): Promise<void> {
    if (this.running) {
      this.again = true;
      return Promise.resolve();
    }
    this.running = true;
    return this.rounds().finally(() => {
      this.running = false;
    });
  }

  private async rounds(): Promise<void> {
    do {
      this.again = false;
      await this.round();
    } while (this.again);
  }

  private due(event: E): string | null {
    const txnId = event.getTxnId();
    if (event.status !== "not_sent" || !txnId || !refusedInPassing(event.error) || !this.target.resendable(event)) return null;
    if (this.now() - event.getTs() > RESEND_WINDOW_MS) return null;
    return (this.attempts.get(txnId) ?? 0) < RESEND_ATTEMPTS ? txnId : null;
  }

  private async round(): Promise<void> {
    for (const room of this.target.rooms()) {
      for (const event of [...room.getPendingEvents()]) {
        const txnId = this.due(event);
        if (txnId === null) continue;
        this.attempts.set(txnId, (this.attempts.get(txnId) ?? 0) + 1);
        try {
          await this.target.resend(event, room);
        } catch {
          // Gone again: the later messages wait for the next answer rather than overtake this one. A refusal
          // for good leaves this one to the user and lets the next ones go.
          if (refusedInPassing(event.error)) return;
        }
      }
    }
  }
}
