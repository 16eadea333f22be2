// The data the rail follows: the conversation list (polled) and who is in each squad's voice rooms.
import { cachedListRequest } from "../auth/cachedList";
import { useEffect, useState } from "react";
import { rememberRoomNames } from "../matrix/roomNames";
import { onRoomRead } from "../matrix/session";
import { everyWhileShown } from "../page/visibility";
import { realtime } from "../realtime/realtime";
import { apiRequest } from "../service/api";
import { readPeers, type Peer, type Squad } from "../squads/types";

export const CHATS_POLL_MS = 30000;

export interface ChatEntry {
  id: string;
  kind: string;
  name: string;
  avatar_url: string | null;
  unread: number;
  matrix_room_id: string | null;
  member_count: number;
}

export function readChats(value: unknown): ChatEntry[] {
  if (!Array.isArray(value)) return [];
  const out: ChatEntry[] = [];
  for (const entry of value) {
    if (typeof entry !== "object" || entry === null) continue;
    const r = entry as Record<string, unknown>;
    if (typeof r.id !== "string" && typeof r.id !== "number") continue;
    out.push({
      id: String(r.id),
      kind: typeof r.kind === "string" ? r.kind : "",
      name: typeof r.name === "string" ? r.name : "",
      avatar_url: typeof r.avatar_url === "string" ? r.avatar_url : null,
      unread: typeof r.unread === "number" && r.unread > 0 ? r.unread : 0,
      matrix_room_id: typeof r.matrix_room_id === "string" ? r.matrix_room_id : null,
      member_count: typeof r.member_count === "number" ? r.member_count : 0,
    });
  }
  return out;
}

export function badgeText(n: number): string {
  return n > 99 ? "99+" : String(n);
}

export function unreadMap(chats: readonly ChatEntry[]): Record<string, number> {
  const map: Record<string, number> = {};
  for (const chat of chats) if (chat.unread > 0) map[chat.id] = chat.unread;
  return map;
}

export function directTotal(chats: readonly ChatEntry[]): number {
  return chats.reduce((sum, c) => (c.kind === "direct" ? sum + c.unread : sum), 0);
}

/**
 * GET "/chats" now and every 30 s; restarted whenever one of the keys changes. Failures keep the last list. A
 * chat shown unread is asked for again once the homeserver took this page's receipt for it: a list fetched while
 * the receipt was on its way would keep the old count until the next poll.
 */
export function useChats(...restartKeys: unknown[]): ChatEntry[] {
  const [chats, setChats] = useState<ChatEntry[]>([]);
  useEffect(() => {
    let alive = true;
    let shown: ChatEntry[] = [];
    let asked = 0;
    const load = () => {
      // Only the answer to the latest request is shown: an older one may predate a receipt.
      const mine = ++asked;
      return cachedListRequest("/chats").then(
        (answer) => {
          const list = readChats(answer.chats);
          rememberRoomNames(list);
          if (!alive || mine !== asked) return;
          shown = list;
          setChats(list);
        },
        () => {},
      );
    };
    void load();
    // A hidden window is not polled: its list is asked again the moment it is shown.
    const stopPolling = everyWhileShown(() => void load(), CHATS_POLL_MS);
    const offRead = onRoomRead((roomId) => {
      if (shown.some((chat) => chat.matrix_room_id === roomId && chat.unread > 0)) void load();
    });
    return () => {
      alive = false;
      stopPolling();
      offRead();
    };
  }, restartKeys);
  return chats;
}

/** squad id → (voice key → people); the empty key is the default voice room. */
export type VoicePresence = Record<string, Record<string, Peer[]>>;

export function peopleInVoice(rooms: Record<string, Peer[]> | undefined): number {
  if (!rooms) return 0;
  return Object.values(rooms).reduce((sum, peers) => sum + peers.length, 0);
}

export function useVoicePresence(squads: readonly Squad[]): VoicePresence {
  const [presence, setPresence] = useState<VoicePresence>({});
  const ids = squads.map((s) => s.id).join("\n");
  useEffect(() => {
    let alive = true;
    const list = ids === "" ? [] : ids.split("\n");
    const known = new Set(list);
    setPresence({});
    const store = (squadId: string, key: string, peers: Peer[]) =>
      setPresence((current) => ({ ...current, [squadId]: { ...(current[squadId] ?? {}), [key]: peers } }));
    for (const squadId of list) {
      apiRequest(`/squads/${encodeURIComponent(squadId)}/voice`).then(
        (answer) => {
          if (!alive) return;
          store(squadId, "", readPeers(answer.peers));
          const channels = typeof answer.channels === "object" && answer.channels !== null ? answer.channels : {};
          for (const [channelId, peers] of Object.entries(channels as Record<string, unknown>)) {
            store(squadId, channelId, readPeers(peers));
          }
        },
        () => {},
      );
    }
    const unsubscribe = realtime.subscribe((message) => {
      if (message.type !== "voice.members" || typeof message.squadId !== "string") return;
      if (!known.has(message.squadId)) return;
      store(message.squadId, typeof message.channelId === "string" ? message.channelId : "", readPeers(message.peers));
    });
    return () => {
      alive = false;
      unsubscribe();
    };
  }, [ids]);
  return presence;
}
