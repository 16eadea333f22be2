// When the voice room leaves the SDK's own full reconnect for a join of its own. The SDK's full reconnect
// (the server no longer knows the session, as after a restart of the media server that refused the old
// session's resume) waits 2 s after the new server's answer before it counts the connection, and holds the
// room's events (the others' tracks among them) until then; its first connection has no such wait. So a room
// that carries nothing but its microphone joins afresh instead, on the same schedule as the SDK's tries and
// within the same overall window since the connection broke. A share in progress stays with the SDK, which
// publishes it again on its own.
// The SDK says "reconnecting" for its full reconnect, having let go of the others first, and also for a
// connection that looks offline (signalling and transport both down), where it keeps the others and resumes
// the same session once the server is back: sooner than any new join.

export interface RoomStatus {
  /** The SDK's connection state, as it names it. */
  readonly state: string;
  readonly joined: boolean;
  /** A share is running or being started. */
  readonly sharing: boolean;
  /** A join of the room's own is already under way. */
  readonly rejoining: boolean;
  /** How many others the SDK's room still holds. */
  readonly others: number;
}

export function takesOverReconnect({ state, joined, sharing, rejoining, others }: RoomStatus): boolean {
  return state === "reconnecting" && others === 0 && joined && !sharing && !rejoining;
}

/** Since when the room has not been connected: the overall retry window counts from the first break. */
export class BreakClock {
  private since: number | null = null;

  note(state: string, now: number): void {
    if (state === "connected") this.since = null;
    else this.since ??= now;
  }

  elapsed(now: number): number {
    return this.since === null ? 0 : now - this.since;
  }
}
