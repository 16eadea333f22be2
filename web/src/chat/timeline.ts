// What the chat view decides about the message list before anything is drawn: which rows are visible, where
// the day and "new messages" dividers stand, which rows are grouped under the previous one, which actions a
// row offers and what the header's lines say. Plain functions, so the rules are checked without a browser.
import { markupToPlain } from "./markup";
import type { ChatItem } from "./model";

/** A chat as the service lists it. */
export interface ChatRecord {
  id: string;
  kind: string;
  name: string;
  avatar_url: string | null;
  member_count: number;
  unread: number;
  matrix_room_id: string | null;
  /** A direct chat's other person: their service user id and their messaging user id (null when not named). */
  user_id?: string | null;
  matrix_id?: string | null;
}

export const FIRST_VISIBLE = 120;
export const GROUP_WINDOW_MS = 300000;
export const STUCK_DISTANCE_PX = 120;
export const REBUILD_MS = 30000;
export const ACTION_FAILED = "Ação não concluída.";
export const CHATS_FAILED = "Não foi possível carregar as conversas.";
export const CALLS_DIRECT_ONLY = "Chamadas e transmissão 1:1 funcionam em conversas privadas. No squad, use a sala de voz.";
export const QUICK_REACTIONS = ["👍", "❤️", "😂", "🔥", "😮", "😢", "🎮", "GG"] as const;

function str(value: unknown): string | null {
  return typeof value === "string" ? value : typeof value === "number" ? String(value) : null;
}

/** The chat records of a GET "/chats" answer; entries without an id are dropped. */
export function readChats(answer: unknown): ChatRecord[] {
  const list = (answer as { chats?: unknown } | null)?.chats;
  if (!Array.isArray(list)) return [];
  const chats: ChatRecord[] = [];
  for (const entry of list) {
    if (typeof entry !== "object" || entry === null) continue;
    const record = entry as Record<string, unknown>;
    const id = str(record.id);
    if (!id) continue;
    const count = Number(record.member_count);
    const unread = Number(record.unread);
    chats.push({
      id,
      kind: str(record.kind) ?? "squad",
      name: str(record.name) ?? "",
      avatar_url: str(record.avatar_url),
      member_count: Number.isFinite(count) ? count : 0,
      unread: Number.isFinite(unread) ? unread : 0,
      matrix_room_id: str(record.matrix_room_id),
      user_id: str(record.user_id),
      matrix_id: str(record.matrix_id),
    });
  }
  return chats;
}

export function lowerPt(value: string): string {
  return value.toLocaleLowerCase("pt-BR");
}

// Dates ---------------------------------------------------------------------------------------------------

function dayKey(ts: number): string {
  const d = new Date(ts);
  return `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;
}

export function sameDay(a: number, b: number): boolean {
  return dayKey(a) === dayKey(b);
}

function yesterdayOf(now: number): number {
  const d = new Date(now);
  d.setDate(d.getDate() - 1);
  return d.getTime();
}

const two = (n: number) => String(n).padStart(2, "0");

export function clockTime(ts: number): string {
  const d = new Date(ts);
  return `${two(d.getHours())}:${two(d.getMinutes())}`;
}

export function dayLabel(ts: number, now = Date.now()): string {
  if (sameDay(ts, now)) return "Hoje";
  if (sameDay(ts, yesterdayOf(now))) return "Ontem";
  return new Intl.DateTimeFormat("pt-BR", { day: "numeric", month: "long", year: "numeric" }).format(ts);
}

export function shortDate(ts: number): string {
  return new Intl.DateTimeFormat("pt-BR", { day: "2-digit", month: "2-digit", year: "numeric" }).format(ts);
}

/** The time in a message's head: "Hoje às 09:05", "Ontem às 23:59" or the short date and the time. */
export function headTime(ts: number, now = Date.now()): string {
  if (sameDay(ts, now)) return `Hoje às ${clockTime(ts)}`;
  if (sameDay(ts, yesterdayOf(now))) return `Ontem às ${clockTime(ts)}`;
  return `${shortDate(ts)} ${clockTime(ts)}`;
}

// Rows ----------------------------------------------------------------------------------------------------

export interface TimelineRow {
  item: ChatItem;
  day: string | null;
  unreadDivider: boolean;
  grouped: boolean;
}

export function groupedWith(previous: ChatItem | undefined, item: ChatItem): boolean {
  if (!previous) return false;
  return (
    sameDay(previous.ts, item.ts) &&
    previous.sender === item.sender &&
    !item.replyTo &&
    item.ts - previous.ts < GROUP_WINDOW_MS &&
    previous.kind !== "notice"
  );
}

/** The items shown: every match of the search, or else the last `visible` of the list. */
export function shownItems(items: ChatItem[], search: string | null, visible: number): ChatItem[] {
  // An open search shows every match without paging; an empty query matches everything.
  if (search !== null) {
    const query = lowerPt(search);
    return items.filter((item) => lowerPt(markupToPlain(item.body)).includes(query));
  }
  return items.slice(Math.max(0, items.length - visible));
}

export function timelineRows(shown: ChatItem[], firstUnread: string | null, searching: boolean, now = Date.now()): TimelineRow[] {
  return shown.map((item, index) => {
    const previous = shown[index - 1];
    const newDay = !previous || !sameDay(previous.ts, item.ts);
    return {
      item,
      day: newDay ? dayLabel(item.ts, now) : null,
      unreadDivider: !searching && firstUnread !== null && item.id === firstUnread,
      grouped: !newDay && groupedWith(previous, item),
    };
  });
}

/** What "Carregar mensagens anteriores" does: show more of what is loaded, or fetch older events first. */
export function olderStep(total: number, visible: number): "reveal" | "fetch" {
  return total > visible ? "reveal" : "fetch";
}

// Actions -------------------------------------------------------------------------------------------------

export function canAct(item: ChatItem): boolean {
  return item.kind !== "deleted" && item.kind !== "undecryptable";
}

export type RowAction = "react" | "reply" | "edit" | "pin" | "forward" | "copy" | "save" | "select" | "delete";

export function rowActions(item: ChatItem): RowAction[] {
  // A local copy has no event on the server yet: nothing can relate to it.
  if (!canAct(item) || item.sendState) return [];
  const actions: RowAction[] = ["react", "reply"];
  if (item.mine && item.kind === "text") actions.push("edit");
  actions.push("pin", "forward");
  if (item.kind === "text") actions.push("copy");
  actions.push("save", "select");
  if (item.mine) actions.push("delete");
  return actions;
}

/** The selected items in list order. */
export function selectedInOrder(items: ChatItem[], selected: ReadonlySet<string>): ChatItem[] {
  return items.filter((item) => selected.has(item.id));
}

export function canDeleteSelection(items: ChatItem[]): boolean {
  return items.length > 0 && items.every((item) => item.mine);
}

export function selectionText(items: ChatItem[]): string {
  return items.map((item) => `${item.senderName}: ${item.body}`).join("\n");
}

export function selectionLabel(n: number): string {
  return n === 1 ? "1 selecionada" : `${n} selecionadas`;
}

export function newMessagesLabel(n: number): string {
  return n === 1 ? "1 mensagem nova" : `${n} mensagens novas`;
}

// Header --------------------------------------------------------------------------------------------------

export function statusLine(chat: ChatRecord, typing: string[]): string {
  const direct = chat.kind === "direct";
  if (typing.length > 0) {
    if (direct) return "digitando";
    const names = typing.slice(0, 2).join(", ");
    return typing.length > 1 ? `${names} estão digitando` : `${names} está digitando`;
  }
  return direct ? "Conversa privada" : `${chat.member_count} membros`;
}

// Row contents --------------------------------------------------------------------------------------------

export function pollPercent(votes: number, total: number): number {
  return total > 0 ? Math.round((votes * 100) / total) : 0;
}

/** A public map centred on a "geo:" address at zoom 16, or null when it carries no coordinates. */
export function mapLink(geo: string): string | null {
  const bare = geo.startsWith("geo:") ? geo.slice(4) : geo;
  const [lat, lon] = (bare.split(";")[0] ?? "").split(",");
  if (!lat || !lon) return null;
  const a = encodeURIComponent(lat.trim());
  const b = encodeURIComponent(lon.trim());
  return `https://www.openstreetmap.org/?mlat=${a}&mlon=${b}#map=16/${a}/${b}`;
}

export function pinnedSummary(items: ChatItem[], pinned: readonly string[]): { count: number; last: ChatItem } | null {
  const set = new Set(pinned);
  const list = items.filter((item) => set.has(item.id));
  const last = list[list.length - 1];
  return last ? { count: list.length, last } : null;
}

// Chat list and gallery -----------------------------------------------------------------------------------

export function splitChats(chats: ChatRecord[], query: string): { direct: ChatRecord[]; squad: ChatRecord[] } {
  const wanted = lowerPt(query);
  const kept = chats.filter((chat) => lowerPt(chat.name).includes(wanted));
  return { direct: kept.filter((c) => c.kind === "direct"), squad: kept.filter((c) => c.kind !== "direct") };
}

export type GalleryFilter = "all" | "visual" | "files" | "audio";

/** The media items of a room newest first, kept by the filter; stickers only under "all". */
export function galleryItems(items: ChatItem[], filter: GalleryFilter): ChatItem[] {
  const keep = (item: ChatItem): boolean => {
    if (!item.media) return false;
    switch (filter) {
      case "all":
        return true;
      case "visual":
        return item.kind === "image" || item.kind === "video";
      case "files":
        return item.kind === "file";
      case "audio":
        return item.kind === "audio";
    }
  };
  return items.filter(keep).reverse();
}

/**
 * Whether the last item of another room is news worth a desktop notification: someone else's message that
 * arrived after `since` and was not notified before. Read receipts and other updates of that room leave the
 * last item as it was, so they never notify again. `notified` remembers the last notified id per room.
 */
export function isNewForNotice(roomId: string, last: ChatItem | undefined, since: number, notified: Map<string, string>): boolean {
  if (!last || last.mine || last.sendState || last.ts < since) return false;
  if (notified.get(roomId) === last.id) return false;
  notified.set(roomId, last.id);
  return true;
}

/** The text a saved message keeps: the body, or "Mídia" for a media item without one. */
export function savedText(item: ChatItem): string {
  return item.media && item.body.trim() === "" ? "Mídia" : item.body;
}
