// Desktop notices of the rooms other than the open one, one per burst: a room where someone sends twenty
// messages in a row raises one notification, not twenty queued at the desktop's notification server.

/** How long the notices of one room gather before the notification goes out. */
export const NOTICE_BURST_MS = 2000;

export interface NoticeBursts {
  /** A notice for `roomId`: the first one starts the room's burst, later ones in it replace its text. */
  add(roomId: string, title: string, body: string): void;
  /** Drops the notices still gathering (the view that raised them went away). */
  stop(): void;
}

/**
 * Notices gathered per room: when a room's burst ends, `send` gets the latest notice of it (its title and
 * text), since that is the message the user would open the room for.
 */
export function noticeBursts(send: (title: string, body: string) => void, burstMs = NOTICE_BURST_MS): NoticeBursts {
  const gathering = new Map<string, { title: string; body: string; timer: ReturnType<typeof setTimeout> }>();
  return {
    add(roomId, title, body) {
      const open = gathering.get(roomId);
      if (open) {
        open.title = title;
        open.body = body;
        return;
      }
      const timer = setTimeout(() => {
        const done = gathering.get(roomId);
        gathering.delete(roomId);
        if (done) send(done.title, done.body);
      }, burstMs);
      gathering.set(roomId, { title, body, timer });
    },
    stop() {
      for (const { timer } of gathering.values()) clearTimeout(timer);
      gathering.clear();
    },
  };
}
