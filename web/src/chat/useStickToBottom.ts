// The timeline's scrolling: a new room opens at the bottom; while the reader is at the bottom ("stuck") new
// last items and growing content keep it there, and an item of the user's own always brings it down; else the
// new items are counted for the "new messages" button.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import type { ChatItem } from "./model";
import { STUCK_DISTANCE_PX } from "./timeline";

export function useStickToBottom(roomId: string | null, ready: boolean, items: ChatItem[], searching: boolean) {
  const [newCount, setNewCount] = useState(0);
  const stuck = useRef(true);
  const scroller = useRef<HTMLDivElement | null>(null);
  const content = useRef<HTMLDivElement | null>(null);
  const lastId = items[items.length - 1]?.id ?? null;
  const seen = useRef<{ room: string | null; last: string | null }>({ room: null, last: null });

  const toBottom = useCallback((smooth = false) => {
    const el = scroller.current;
    if (!el) return;
    if (smooth && typeof el.scrollTo === "function") el.scrollTo({ top: el.scrollHeight, behavior: "smooth" });
    else el.scrollTop = el.scrollHeight;
  }, []);

  useEffect(() => {
    setNewCount(0);
    stuck.current = true;
  }, [roomId, ready]);

  useLayoutEffect(() => {
    const before = seen.current;
    seen.current = { room: roomId, last: lastId };
    if (before.room !== roomId) {
      toBottom();
      return;
    }
    if (lastId === null || lastId === before.last || searching) return;
    const mine = items[items.length - 1]?.mine ?? false;
    if (stuck.current || mine) toBottom();
    else setNewCount((n) => n + 1);
  }, [roomId, lastId, searching, items, toBottom]);

  useEffect(() => {
    const box = content.current;
    if (!box || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => stuck.current && !searching && toBottom());
    observer.observe(box);
    return () => observer.disconnect();
  }, [searching, toBottom]);

  const onScroll = useCallback(() => {
    const el = scroller.current;
    if (!el) return;
    stuck.current = el.scrollHeight - el.scrollTop - el.clientHeight < STUCK_DISTANCE_PX;
    if (stuck.current) setNewCount(0);
  }, []);

  /** The "new messages" button: down to the newest, smoothly, and nothing counted any more. */
  const showNewest = useCallback(() => {
    toBottom(true);
    setNewCount(0);
  }, [toBottom]);

  return { scroller, content, onScroll, newCount, showNewest };
}
