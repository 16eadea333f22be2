// How a room's live timeline becomes the messages on screen: reactions, edits, replies, thread counts, polls,
// stickers, attachments, deletions, undecryptable messages, expiring messages and read ticks. The list is
// rebuilt from the SDK's timeline whenever it is needed; nothing of it is stored.
import type { MatrixClient } from "matrix-js-sdk";
import { roomDisplayName } from "../matrix/roomNames";
import { getMatrixClient, lastReceiptTarget, localpart, sendEventThrough } from "../matrix/session";

export const EXPIRES_KEY = "io.mirevalta.expires_ts";
export const NOT_CONNECTED = "Mensageria ainda conectando.";
const BOT_PREFIX = "@mirevalta_bot";
const UNDECRYPTABLE_TEXT = "Mensagem cifrada para outro aparelho (abra no celular ou verifique este PC).";

// The parts of the SDK's objects this module reads (the SDK's own objects have them all).
export interface EventLike {
  getId(): string | undefined;
  getType(): string;
  getSender(): string | undefined;
  getTs(): number;
  getContent(): object;
  getWireContent(): object;
  isRedacted(): boolean;
  isDecryptionFailure(): boolean;
  /** Holds "redacted_because", the redaction itself, once the event is redacted (absent on test fakes). */
  getUnsigned?(): object;
  /** The SDK's send state of a local copy ("sending", "encrypting", "queued", "not_sent"); null once sent. */
  status?: string | null;
}

export interface MemberLike {
  userId: string;
  name: string;
}

export interface TimelineLike {
  getEvents(): EventLike[];
  /** The timeline just before this one ("b"), which older pages joined once they reached its events. */
  getNeighbouringTimeline?(direction: "b"): TimelineLike | null;
}

// How many joined timelines back a room's messages are gathered from.
const MAX_JOINED_TIMELINES = 50;

/**
 * The events of a room's live timeline, oldest first, with those of the earlier timelines it was joined to,
 * then the user's messages still on their way. After a gap (a sync cut short) the live timeline starts anew;
 * paging back up to what was held before joins the two, and the older messages are in the earlier one. A
 * message on its way stays last until the homeserver hands it back, in its place in the timeline.
 */
export function roomEvents(room: RoomLike): EventLike[] {
  const parts: EventLike[][] = [];
  let timeline: TimelineLike | null = room.getLiveTimeline();
  for (let n = 0; timeline && n < MAX_JOINED_TIMELINES; n++) {
    parts.unshift(timeline.getEvents());
    timeline = timeline.getNeighbouringTimeline?.("b") ?? null;
  }
  parts.push(room.getPendingEvents?.() ?? []);
  return parts.flat();
}

export interface RoomLike {
  roomId: string;
  name: string;
  getLiveTimeline(): TimelineLike;
  /** The user's messages on their way, oldest first, not yet handed back by the homeserver (a client's own). */
  getPendingEvents?(): EventLike[];
  getJoinedMembers(): MemberLike[];
  getMember(userId: string): MemberLike | null;
  hasUserReadEvent(userId: string, eventId: string): boolean;
  getEventReadUpTo(userId: string): string | null;
  getReadReceiptForUserId(userId: string): { data: { ts: number } } | null;
  getMyMembership(): string;
  getUnreadNotificationCount(type?: never): number | undefined;
  getLastActiveTimestamp(): number;
  currentState: { getStateEvents(type: string, stateKey: string): EventLike | null };
}

export interface ClientLike {
  getUserId(): string | null;
  getRoom(roomId: string): RoomLike | null;
  getRooms(): RoomLike[];
  sendReadReceipt(event: EventLike): Promise<unknown>;
}

export type ChatKind =
  | "text"
  | "notice"
  | "image"
  | "video"
  | "audio"
  | "file"
  | "sticker"
  | "location"
  | "poll"
  | "deleted"
  | "undecryptable";

export interface EncryptedFile {
  url: string;
  key: { kty: string; key_ops: string[]; alg: string; k: string; ext: boolean };
  iv: string;
  hashes: { sha256: string };
  v: string;
}

export interface ChatMedia {
  url: string | null;
  file: EncryptedFile | null;
  mimetype: string;
  size?: number;
  w?: number;
  h?: number;
  duration?: number;
}

export interface Reaction {
  key: string;
  count: number;
  mine: string | null;
  who: string[];
}

export interface PollAnswer {
  id: string;
  body: string;
  votes: number;
}

export interface ChatPoll {
  question: string;
  answers: PollAnswer[];
  myVote: string | null;
  ended: boolean;
  total: number;
}

export interface ChatItem {
  id: string;
  sender: string;
  senderName: string;
  ts: number;
  mine: boolean;
  reactions: Reaction[];
  threadCount: number;
  mentionsMe: boolean;
  kind: ChatKind;
  body: string;
  poll?: ChatPoll;
  media?: ChatMedia;
  geo?: string;
  edited?: boolean;
  replyTo?: { eventId: string; senderName: string; body: string };
  expiresAt?: number;
  receipt?: "sent" | "partial" | "read";
  /** The user's own message still on its way ("sending") or refused ("failed"): no tick, retry or discard. */
  sendState?: "sending" | "failed";
}

type Json = Record<string, unknown>;

function obj(value: unknown): Json | null {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Json) : null;
}

function text(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

function num(value: unknown): number | undefined {
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}

const POLL_START = new Set(["m.poll.start", "org.matrix.msc3381.poll.start"]);
const POLL_RESPONSE = new Set(["m.poll.response", "org.matrix.msc3381.poll.response"]);
const POLL_END = new Set(["m.poll.end", "org.matrix.msc3381.poll.end"]);

/** The relation of an event: from the content as received on the wire, else from the decrypted content. */
function relationOf(event: EventLike): Json | null {
  return obj(obj(event.getWireContent())?.["m.relates_to"]) ?? obj(obj(event.getContent())?.["m.relates_to"]);
}

/** A text without its reply quote: the leading lines that begin with "> " are dropped. */
export function stripReplyFallback(value: string): string {
  if (!value.startsWith("> ")) return value;
  const lines = value.split("\n");
  let first = 0;
  while (first < lines.length && lines[first]!.startsWith("> ")) first++;
  const rest = lines.slice(first).join("\n");
  return rest.startsWith("\n") ? rest.slice(1) : rest;
}

// The SDK names a member without a display name by their Matrix id: the localpart reads better.
function nameIn(room: RoomLike, userId: string): string {
  const name = room.getMember(userId)?.name;
  return name && name !== userId ? name : localpart(userId);
}

const KIND_OF_MSGTYPE: Record<string, ChatKind> = {
  "m.image": "image",
  "m.video": "video",
  "m.audio": "audio",
  "m.file": "file",
  "m.sticker": "sticker",
  "m.location": "location",
  "m.notice": "notice",
};

const MEDIA_KINDS = new Set<ChatKind>(["image", "video", "audio", "file", "sticker"]);

function mediaOf(content: Json): ChatMedia {
  const info = obj(content.info) ?? {};
  const media: ChatMedia = {
    url: text(content.url),
    file: (obj(content.file) as EncryptedFile | null) ?? null,
    mimetype: text(info.mimetype) ?? "application/octet-stream",
  };
  for (const key of ["size", "w", "h", "duration"] as const) {
    const value = num(info[key]);
    if (value !== undefined) media[key] = value;
  }
  return media;
}

// Ids redacted for expiry during this page's life: each is tried once.
const expiryRedacted = new Set<string>();

// A redaction strips an event down to its bare type: a reaction, an edit, a vote or an expired message taken
// away would come back looking like a deleted message. Two records tell them apart. The redactions this client
// sends for anything but a message carry REMOVAL_KEY in their own content, which the server keeps in the
// redacted event ("redacted_because") for every device, after every reload and for the other members alike.
// For redactions sent without it (other clients), what this page saw of the event before it was redacted.
export const REMOVAL_KEY = "io.mirevalta.removal";
export type RemovalKind = "reaction" | "expired";
const seenRelations = new Set<string>();
const seenExpiry = new Map<string, number>();

/** Forgets what this page saw of events and tried on them; the next sign-in starts from its own timelines. */
export function forgetSeenEvents(): void {
  expiryRedacted.clear();
  seenRelations.clear();
  seenExpiry.clear();
}

/**
 * Whether a redacted event was something other than a message: no row is left for it. The mark counts only
 * from the event's own sender (a reaction taken back, one's own message expired): a member allowed to redact
 * other people's messages could otherwise make one vanish without its "Mensagem apagada" row.
 */
function removedWithoutTrace(event: EventLike, id: string | undefined): boolean {
  const because = obj(obj(event.getUnsigned?.())?.redacted_because);
  const bySender = because !== null && text(because.sender) === event.getSender();
  if (bySender && obj(because.content)?.[REMOVAL_KEY] !== undefined) return true;
  if (!id) return false;
  if (seenRelations.has(id)) return true;
  const expires = seenExpiry.get(id);
  const redactedAt = num(because?.origin_server_ts);
  return expires !== undefined && redactedAt !== undefined && redactedAt >= expires;
}

const ENCRYPTED = "m.room.encrypted";

export interface BuildContext {
  me: string;
  now: number;
  redact: (eventId: string) => void;
}

/** The send state of a local copy the SDK still holds: refused, or still on its way. */
function sendStateOf(event: EventLike): ChatItem["sendState"] {
  const status = event.status;
  if (status === undefined || status === null || status === "sent") return undefined;
  return status === "not_sent" ? "failed" : "sending";
}

/** The displayed messages of one room, oldest first. */
export function buildItems(room: RoomLike, context: BuildContext): ChatItem[] {
  const { me, now } = context;
  const events = roomEvents(room);
  const byId = new Map<string, EventLike>();
  for (const event of events) {
    const id = event.getId();
    if (id) byId.set(id, event);
  }

  const deleted = new Set<string>();
  const removed = new Set<string>();
  const reactions = new Map<string, Map<string, Reaction>>();
  const edits = new Map<string, { ts: number; body: string }>();
  const votes = new Map<string, Map<string, { ts: number; answer: string }>>();
  const ended = new Set<string>();
  const threads = new Map<string, number>();

  // First pass: everything that attaches to another event.
  for (const event of events) {
    const id = event.getId();
    if (event.isRedacted()) {
      if (id) (removedWithoutTrace(event, id) ? removed : deleted).add(id);
      continue;
    }
    const type = event.getType();
    const content = obj(event.getContent()) ?? {};
    const relation = relationOf(event);
    const target = text(relation?.event_id);
    const relType = relation?.rel_type;
    const sender = event.getSender() ?? "";
    if (id && target !== null && typeof relType === "string" && relType !== "") seenRelations.add(id);
    const expiry = num(content[EXPIRES_KEY]);
    if (id && expiry !== undefined) seenExpiry.set(id, expiry);

    if ((type === "m.reaction" || type === "m.room.message") && relType === "m.annotation" && target !== null) {
      const key = text(relation?.key) ?? text(content.body) ?? "";
      let keys = reactions.get(target);
      if (!keys) reactions.set(target, (keys = new Map()));
      let reaction = keys.get(key);
      if (!reaction) keys.set(key, (reaction = { key, count: 0, mine: null, who: [] }));
      reaction.count++;
      reaction.who.push(nameIn(room, sender));
      if (sender === me && id) reaction.mine = id;
      continue;
    }
    if (type === "m.room.message" && relType === "m.replace" && target !== null) {
      const body = text(obj(content["m.new_content"])?.body);
      const original = byId.get(target);
      if (body !== null && original && original.getSender() === sender) {
        const known = edits.get(target);
        if (!known || known.ts <= event.getTs()) edits.set(target, { ts: event.getTs(), body });
      }
      continue;
    }
    if (POLL_RESPONSE.has(type) && target !== null) {
      let selections = content["m.selections"];
      if (!Array.isArray(selections)) selections = obj(content["org.matrix.msc3381.poll.response"])?.answers;
      const first = Array.isArray(selections) ? selections[0] : undefined;
      if (typeof first === "string" && first !== "") {
        let voters = votes.get(target);
        if (!voters) votes.set(target, (voters = new Map()));
        const known = voters.get(sender);
        if (!known || known.ts <= event.getTs()) voters.set(sender, { ts: event.getTs(), answer: first });
      }
      continue;
    }
    if (POLL_END.has(type) && target !== null) {
      if (byId.get(target)?.getSender() === sender) ended.add(target);
      continue;
    }
    if (relType === "m.thread" && target !== null) threads.set(target, (threads.get(target) ?? 0) + 1);
  }

  const audience = room
    .getJoinedMembers()
    .map((member) => member.userId)
    .filter((userId) => userId !== me && !userId.startsWith(BOT_PREFIX));

  // Second pass: the items themselves.
  const items: ChatItem[] = [];
  for (const event of events) {
    const relation = relationOf(event);
    const relType = relation?.rel_type;
    if (relType === "m.replace" || relType === "m.annotation" || relType === "m.thread") continue;
    const type = event.getType();
    const failed = event.isDecryptionFailure();
    const eventId = event.getId();
    if (eventId && removed.has(eventId)) continue;
    // A deleted encrypted message keeps its place: the SDK hands it back with the bare encrypted type.
    const deletedEncrypted = type === ENCRYPTED && event.isRedacted();
    if (type !== "m.room.message" && type !== "m.sticker" && !POLL_START.has(type) && !failed && !deletedEncrypted) {
      continue;
    }

    const id = eventId ?? String(event.getTs());
    const sender = event.getSender() ?? "";
    const content = obj(event.getContent()) ?? {};
    const mentionIds = obj(content["m.mentions"])?.user_ids;
    const item: ChatItem = {
      id,
      sender,
      senderName: nameIn(room, sender),
      ts: event.getTs(),
      mine: sender === me,
      reactions: [...(reactions.get(id)?.values() ?? [])],
      threadCount: threads.get(id) ?? 0,
      mentionsMe: Array.isArray(mentionIds) && mentionIds.includes(me),
      kind: "text",
      body: "",
    };

    if (deleted.has(id) || event.isRedacted()) {
      item.kind = "deleted";
      item.body = "Mensagem apagada";
      item.reactions = [];
    } else if (failed) {
      item.kind = "undecryptable";
      item.body = UNDECRYPTABLE_TEXT;
    } else if (POLL_START.has(type)) {
      const poll = obj(content["m.poll.start"]) ?? obj(content["org.matrix.msc3381.poll.start"]) ?? {};
      const question = obj(poll.question) ?? {};
      const questionText = text(question.body) ?? text(question["m.text"]) ?? "Enquete";
      const voters = votes.get(id) ?? new Map<string, { ts: number; answer: string }>();
      const counted = [...voters.values()].map((vote) => vote.answer);
      const answers: PollAnswer[] = [];
      for (const raw of Array.isArray(poll.answers) ? poll.answers : []) {
        const answer = obj(raw);
        if (!answer) continue;
        const answerId = text(answer.id) ?? "";
        answers.push({
          id: answerId,
          body: text(answer.body) ?? text(answer["m.text"]) ?? "",
          votes: counted.filter((vote) => vote === answerId).length,
        });
      }
      item.kind = "poll";
      item.body = questionText;
      item.poll = {
        question: questionText,
        answers,
        myVote: voters.get(me)?.answer ?? null,
        ended: ended.has(id),
        total: voters.size,
      };
    } else {
      const msgtype = type === "m.sticker" ? "m.sticker" : (text(content.msgtype) ?? "m.text");
      // A msgtype comes from any sender: only the table's own entries count ("constructor" is text).
      item.kind = Object.hasOwn(KIND_OF_MSGTYPE, msgtype) ? KIND_OF_MSGTYPE[msgtype]! : "text";
      const edit = edits.get(id);
      const inReplyTo = text(obj(relation?.["m.in_reply_to"])?.event_id);
      let body = edit?.body ?? text(content.body) ?? "";
      if (inReplyTo !== null) body = stripReplyFallback(body);
      item.body = body;
      if (MEDIA_KINDS.has(item.kind)) item.media = mediaOf(content);
      if (item.kind === "location") item.geo = text(content.geo_uri) ?? "";
      if (edit) item.edited = true;
      if (inReplyTo !== null) {
        const answered = byId.get(inReplyTo);
        const answeredBody = answered ? text(obj(answered.getContent())?.body) : null;
        item.replyTo = {
          eventId: inReplyTo,
          senderName: answered ? nameIn(room, answered.getSender() ?? "") : "Mensagem",
          body: answeredBody !== null ? stripReplyFallback(answeredBody).slice(0, 140) : "Mensagem anterior",
        };
      }
    }

    const expires = content[EXPIRES_KEY];
    if (typeof expires === "number") {
      if (expires <= now) {
        if (item.mine && eventId && !event.isRedacted() && !expiryRedacted.has(eventId)) {
          expiryRedacted.add(eventId);
          context.redact(eventId);
        }
        continue;
      }
      item.expiresAt = expires;
    }

    const sendState = sendStateOf(event);
    if (sendState) {
      item.sendState = sendState;
    } else if (item.mine && eventId) {
      const readers = audience.filter((userId) => room.hasUserReadEvent(userId, eventId)).length;
      item.receipt = audience.length > 0 && readers === audience.length ? "read" : readers > 0 ? "partial" : "sent";
    }
    items.push(item);
  }
  return items;
}

// Operations on the running client -------------------------------------------------------------------------

function runningClient(): ClientLike | null {
  return getMatrixClient() as unknown as ClientLike | null;
}

function contextFor(client: ClientLike, roomId: string): BuildContext {
  return {
    me: client.getUserId() ?? "",
    now: Date.now(),
    redact: (eventId) => {
      void redactAsRemoval(client as unknown as MatrixClient, roomId, eventId, "expired").catch(() => undefined);
    },
  };
}

type CompleteSender = {
  sendCompleteEvent(params: {
    roomId: string;
    threadId: string | null;
    eventObject: { type: string; content: Record<string, unknown>; redacts: string };
  }): Promise<unknown>;
};

/**
 * Redacts something that is not a message (a reaction taken back, an expired message) with REMOVAL_KEY in the
 * redaction's content. The SDK's own redaction call takes only a reason; this is the same send (local echo,
 * queue and retry included) with the one key more.
 */
export function redactAsRemoval(client: MatrixClient, roomId: string, eventId: string, kind: RemovalKind): Promise<unknown> {
  return (client as unknown as CompleteSender).sendCompleteEvent({
    roomId,
    threadId: null,
    eventObject: { type: "m.room.redaction", content: { [REMOVAL_KEY]: kind }, redacts: eventId },
  });
}

export function buildMessageList(roomId: string): ChatItem[] {
  const client = runningClient();
  const room = client?.getRoom(roomId);
  if (!client || !room) return [];
  return buildItems(room, contextFor(client, roomId));
}

export function mentionsOfMe(limit = 60): { roomId: string; roomName: string; item: ChatItem }[] {
  const client = runningClient();
  if (!client) return [];
  const found: { roomId: string; roomName: string; item: ChatItem }[] = [];
  for (const room of client.getRooms()) {
    if (room.getMyMembership() !== "join") continue;
    for (const item of buildItems(room, contextFor(client, room.roomId))) {
      if (item.mentionsMe && !item.mine) found.push({ roomId: room.roomId, roomName: roomDisplayName(room, client.getUserId()), item });
    }
  }
  return found.sort((a, b) => b.item.ts - a.item.ts).slice(0, limit);
}

export function unreadRooms(): { roomId: string; name: string; count: number; lastTs: number }[] {
  const client = runningClient();
  if (!client) return [];
  return client
    .getRooms()
    .filter((room) => room.getMyMembership() === "join")
    .map((room) => ({
      roomId: room.roomId,
      name: roomDisplayName(room, client.getUserId()),
      count: room.getUnreadNotificationCount("total" as never) ?? 0,
      lastTs: room.getLastActiveTimestamp(),
    }))
    .filter((room) => room.count > 0)
    .sort((a, b) => b.lastTs - a.lastTs);
}

export async function markAllRoomsRead(): Promise<void> {
  const client = runningClient();
  if (!client) return;
  await Promise.all(
    unreadRooms().map(async ({ roomId }) => {
      const last = lastReceiptTarget(client.getRoom(roomId)?.getLiveTimeline().getEvents() ?? []);
      if (!last) return;
      try {
        await client.sendReadReceipt(last);
      } catch {
        // receipts are best effort
      }
    }),
  );
}

/** Where someone had read up to: the event, and its time for when that event is out of the timeline. */
export interface ReadMark {
  eventId: string;
  ts: number | null;
}

export function readMarkOf(roomId: string): ReadMark | null {
  const client = runningClient();
  const room = client?.getRoom(roomId);
  if (!client || !room) return null;
  return readMarkIn(room, client.getUserId() ?? "");
}

export function readMarkIn(room: RoomLike, me: string): ReadMark | null {
  const readUpTo = room.getEventReadUpTo(me);
  if (!readUpTo) return null;
  const event = roomEvents(room).find((e) => e.getId() === readUpTo);
  const ts = event ? event.getTs() : room.getReadReceiptForUserId(me)?.data.ts;
  return { eventId: readUpTo, ts: typeof ts === "number" ? ts : null };
}

export function firstUnreadId(roomId: string, items: ChatItem[], mark?: ReadMark | null): string | null {
  const client = runningClient();
  const room = client?.getRoom(roomId);
  if (!client || !room) return null;
  return firstUnreadIn(room, client.getUserId() ?? "", items, mark);
}

/**
 * The first message of someone else after what `me` has read (or after `mark`, where they had read up to
 * earlier). After a gap (a sync cut short) the event read is no longer in the timeline; then the receipt's
 * time tells what came after it.
 */
export function firstUnreadIn(room: RoomLike, me: string, items: ChatItem[], mark?: ReadMark | null): string | null {
  const read = mark === undefined ? readMarkIn(room, me) : mark;
  if (!read) return null;
  const index = items.findIndex((item) => item.id === read.eventId);
  let candidates: ChatItem[];
  if (index >= 0) candidates = items.slice(index + 1);
  else candidates = read.ts !== null ? items.filter((item) => item.ts > (read.ts ?? 0)) : [];
  return candidates.find((item) => !item.mine && item.kind !== "notice")?.id ?? null;
}

export function roomMembers(roomId: string): { userId: string; name: string }[] {
  const room = runningClient()?.getRoom(roomId);
  if (!room) return [];
  return room.getJoinedMembers().map((member) => ({ userId: member.userId, name: member.name }));
}

export function pinnedEventIds(roomId: string): string[] {
  const room = runningClient()?.getRoom(roomId);
  const state = room?.currentState.getStateEvents("m.room.pinned_events", "");
  const pinned = state ? obj(state.getContent())?.pinned : undefined;
  return Array.isArray(pinned) ? pinned.filter((id): id is string => typeof id === "string") : [];
}

export function requireMatrixClient(): MatrixClient {
  const client = getMatrixClient();
  if (!client) throw new Error(NOT_CONNECTED);
  return client;
}

export async function sendChatEvent(roomId: string, type: string, content: Record<string, unknown>): Promise<string> {
  return sendEventThrough(requireMatrixClient(), roomId, type, content);
}
