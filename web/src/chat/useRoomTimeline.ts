// The open room's timeline as the chat view shows it: the message list, the pinned messages, where the unread
// part starts and who is typing, rebuilt on every update of the room. The room's last event gets a read receipt
// while the window has the focus, and when the focus comes back; a call's signalling in the open room is read as
// it arrives too, since the homeserver counts it unread like a message. An update of another room goes to
// `onOtherRoom`.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  getMatrixClient,
  loadRoomMembers,
  markRoomRead,
  onCallSignal,
  onRoomUpdate,
  onTypingChange,
  typingNames,
} from "../matrix/session";
import { buildMessageList, firstUnreadId, pinnedEventIds, readMarkOf, type ChatItem, type ReadMark } from "./model";
import { REBUILD_MS } from "./timeline";
import { everyWhileShown } from "../page/visibility";

/** The id of the room's last event, or null while it is only a local echo. */
function lastEventId(roomId: string): string | null {
  const events = getMatrixClient()?.getRoom(roomId)?.getLiveTimeline().getEvents() ?? [];
  const id = events[events.length - 1]?.getId() ?? null;
  return id && id.startsWith("$") ? id : null;
}

export interface RoomTimeline {
  items: ChatItem[];
  pinned: string[];
  firstUnread: string | null;
  typing: string[];
  /** Builds the list again now (after older events were loaded). */
  rebuild: () => void;
}

export function useRoomTimeline(roomId: string | null, ready: boolean, onOtherRoom: (roomId: string) => void): RoomTimeline {
  const [items, setItems] = useState<ChatItem[]>([]);
  const [pinned, setPinned] = useState<string[]>([]);
  const [firstUnread, setFirstUnread] = useState<string | null>(null);
  const [typing, setTyping] = useState<string[]>([]);
  const other = useRef(onOtherRoom);
  other.current = onOtherRoom;
  // Where the user had read up to when the room was opened, before this view's own receipts moved it.
  const readAtOpen = useRef<ReadMark | null>(null);

  useEffect(() => {
    if (!roomId || !ready) {
      setItems([]);
      setPinned([]);
      setFirstUnread(null);
      return;
    }
    const list = buildMessageList(roomId);
    setItems(list);
    setPinned(pinnedEventIds(roomId));
    readAtOpen.current = readMarkOf(roomId);
    setFirstUnread(firstUnreadId(roomId, list, readAtOpen.current));
    // A receipt is itself a room update: one is sent only when the room's last event has changed, else every
    // receipt would ask for the next one.
    let receipted: string | null = lastEventId(roomId);
    void markRoomRead(roomId);
    loadRoomMembers(roomId);
    const readNewest = () => {
      const last = lastEventId(roomId);
      if (document.hasFocus() && last !== null && last !== receipted) {
        receipted = last;
        void markRoomRead(roomId);
      }
    };
    const stop = onRoomUpdate((updated) => {
      if (updated === roomId) {
        setItems(buildMessageList(roomId));
        setPinned(pinnedEventIds(roomId));
        readNewest();
        return;
      }
      other.current(updated);
    });
    const stopCalls = onCallSignal((signal) => signal.roomId === roomId && readNewest());
    window.addEventListener("focus", readNewest);
    // The list is rebuilt for the rows that changed with time alone: a hidden page rebuilds it when shown.
    const stopRebuild = everyWhileShown(() => setItems(buildMessageList(roomId)), REBUILD_MS);
    return () => {
      stop();
      stopCalls();
      window.removeEventListener("focus", readNewest);
      stopRebuild();
    };
  }, [roomId, ready]);

  useEffect(() => {
    if (!roomId || !ready) {
      setTyping([]);
      return;
    }
    setTyping(typingNames(roomId));
    return onTypingChange((changed) => changed === roomId && setTyping(typingNames(roomId)));
  }, [roomId, ready]);

  const rebuild = useCallback(() => {
    if (!roomId) return;
    const list = buildMessageList(roomId);
    setItems(list);
    // After a gap the unread part was marked at the first message loaded; older messages loaded since may
    // hold the first one really unread. A room opened with nothing unread gets no mark from this.
    setFirstUnread((current) => (current === null ? null : (firstUnreadId(roomId, list, readAtOpen.current) ?? current)));
  }, [roomId]);

  return { items, pinned, firstUnread, typing, rebuild };
}
