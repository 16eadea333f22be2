// The one module that holds the Matrix client. It gets the user's Matrix session from the service (or, while
// the service cannot be reached, the cached one of this device), starts the client with its sync cache and the
// end-to-end crypto module, waits for the first sync and hands out the client, room updates, call signals and
// typing changes. Every other chat and call module reaches Matrix through here.
import type { MatrixClient, MatrixEvent, Room, RoomMember } from "matrix-js-sdk";
import { ApiError, apiRequest } from "../service/api";
import { SecretStore } from "../shell/bridge";
import { refusedInPassing, Resender } from "./resender";
import { scopedStorage } from "./scopedStorage";
import { createSdkLogger, routeSdkLogging } from "./sdkLog";
import { cryptoPrefix, ensureStoreKey } from "./storeKey";

export const SECRET_DEVICE_ID = "matrix-device-id";
export const SECRET_SESSION = "matrix-session";
export const MESSAGING_UNAVAILABLE = "Mensageria indisponível.";

export interface MatrixSessionInfo {
  homeserverUrl: string;
  accessToken: string;
  mxid: string;
  deviceId: string;
}

export interface CallSignal {
  type: string;
  roomId: string;
  sender: string;
  content: Record<string, unknown>;
  ts: number;
}

type RoomListener = (roomId: string) => void;
type CallListener = (signal: CallSignal) => void;

const TYPING_REPEAT_MS = 3000;
const TYPING_TIMEOUT_MS = 5000;
const INITIAL_SYNC_LIMIT = 30;
const PAGE_BACK = 30;

let client: MatrixClient | null = null;
let pending: Promise<MatrixClient> | null = null;
let syncStore: { deleteAllData(): Promise<void> } | null = null;
const roomListeners = new Set<RoomListener>();
const callListeners = new Set<CallListener>();
const typingListeners = new Set<RoomListener>();
// Told of a room once the homeserver took this page's read receipt for it, so counts it keeps can be asked anew.
const readListeners = new Set<RoomListener>();
const deliveredCalls = new Set<string>();
// Events that reached the rooms' listeners undecryptable, by id: one that turns out to be a call's signalling
// leaves its room's messages (its row goes), although call events update no room otherwise.
const undecryptedShown = new Set<string>();
let lastTypingAt = 0;
// Counts stops, so a start that a sign-out overtook does not install its client afterwards.
let stops = 0;

// Listener sets ----------------------------------------------------------------------------------------------

function subscribe<T>(set: Set<T>, listener: T): () => void {
  set.add(listener);
  return () => {
    set.delete(listener);
  };
}

export const onRoomUpdate = (listener: RoomListener) => subscribe(roomListeners, listener);
export const onCallSignal = (listener: CallListener) => subscribe(callListeners, listener);
export const onTypingChange = (listener: RoomListener) => subscribe(typingListeners, listener);
export const onRoomRead = (listener: RoomListener) => subscribe(readListeners, listener);

function emitRoom(roomId: string): void {
  for (const listener of [...roomListeners]) listener(roomId);
}

// Session ------------------------------------------------------------------------------------------------

function parseSession(value: unknown): MatrixSessionInfo | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  if (
    typeof v.homeserverUrl !== "string" ||
    typeof v.accessToken !== "string" ||
    typeof v.mxid !== "string" ||
    typeof v.deviceId !== "string"
  ) {
    return null;
  }
  return { homeserverUrl: v.homeserverUrl, accessToken: v.accessToken, mxid: v.mxid, deviceId: v.deviceId };
}

async function readSecret(key: string): Promise<string | null> {
  try {
    return await SecretStore.get(key);
  } catch {
    return null;
  }
}

// The device ids of the accounts signed in on this PC, by service account id, as JSON text. Each person keeps
// the device (and with it the crypto identity) of their own last sign-in here; a device is never handed to
// another account.
type DeviceIds = Record<string, string>;

function parseDeviceIds(textValue: string | null): DeviceIds {
  if (!textValue) return {};
  try {
    const value = JSON.parse(textValue) as unknown;
    if (typeof value !== "object" || value === null || Array.isArray(value)) return {};
    const ids: DeviceIds = {};
    for (const [account, deviceId] of Object.entries(value)) if (typeof deviceId === "string") ids[account] = deviceId;
    return ids;
  } catch {
    return {}; // an unreadable value counts as no device
  }
}

// The service account whose device and stores are used; the root links it to the signed-in user record.
let accountSource: () => string = () => "";

export function linkMatrixAccount(source: () => string): void {
  accountSource = source;
}

function currentAccount(): string {
  return accountSource();
}

/** The device id stored for the signed-in account, or null. */
export async function storedDeviceId(account = currentAccount()): Promise<string | null> {
  return parseDeviceIds(await readSecret(SECRET_DEVICE_ID))[account] ?? null;
}

async function keepDeviceId(account: string, deviceId: string): Promise<void> {
  const ids = parseDeviceIds(await readSecret(SECRET_DEVICE_ID));
  ids[account] = deviceId;
  await SecretStore.set(SECRET_DEVICE_ID, JSON.stringify(ids));
}

/** The session from the service, or this device's cached one while the service gives no answer at all. */
export async function obtainSession(account = currentAccount()): Promise<MatrixSessionInfo> {
  const storedDevice = await storedDeviceId(account);
  try {
    const answer = await apiRequest("/matrix/session", {
      method: "POST",
      body: storedDevice ? { deviceId: storedDevice } : {},
    });
    const session = parseSession(answer);
    if (!session) throw new Error("O servidor não mandou uma sessão de mensageria válida.");
    try {
      await SecretStore.set(SECRET_SESSION, JSON.stringify(session));
    } catch {
      // the cache is a convenience for the next offline start
    }
    return session;
  } catch (error) {
    if (!(error instanceof ApiError) || error.status !== 0 || !storedDevice) throw error;
    const cachedText = await readSecret(SECRET_SESSION);
    let cached: MatrixSessionInfo | null = null;
    try {
      cached = cachedText ? parseSession(JSON.parse(cachedText)) : null;
    } catch {
      cached = null;
    }
    if (!cached || cached.deviceId !== storedDevice) throw error;
    return cached;
  }
}

// Start ----------------------------------------------------------------------------------------------------

export function getMatrixClient(): MatrixClient | null {
  return client;
}

export function ensureMatrixClient(): Promise<MatrixClient> {
  if (client) return Promise.resolve(client);
  if (pending) return pending;
  const start = startRenewingOnce().finally(() => {
    if (pending === start) pending = null;
  });
  pending = start;
  return start;
}

// The homeserver refused the session's access token before the first sync was over.
class TokenRefused extends Error {}

// The service can hand out a session the homeserver no longer honours (its token revoked or expired there):
// the cached copy is dropped and the service asked once more. A second refusal fails the start without text
// of its own, so the banner shows the general failure instead of waiting for a sync that never comes.
async function startRenewingOnce(): Promise<MatrixClient> {
  try {
    return await startClient();
  } catch (error) {
    if (!(error instanceof TokenRefused)) throw error;
  }
  try {
    await SecretStore.delete(SECRET_SESSION);
  } catch {
    // the next answer of the service replaces it anyway
  }
  try {
    return await startClient();
  } catch (error) {
    if (error instanceof TokenRefused) throw new Error();
    throw error;
  }
}

async function startClient(): Promise<MatrixClient> {
  const startedAt = stops;
  const account = currentAccount();
  const session = await obtainSession(account);
  await keepDeviceId(account, session.deviceId);

  // Loaded on demand only here: a page that never signs in never fetches the SDK or its crypto module.
  const [sdk, sdkShared] = await Promise.all([import("matrix-js-sdk"), import("matrix-js-sdk/lib/logger.js")]);
  routeSdkLogging(sdkShared.logger);

  let store: InstanceType<typeof sdk.IndexedDBStore> | undefined;
  let kept: { deleteAllData(): Promise<void> } | null = null;
  try {
    const dbName = `mirevalta-sync-${session.mxid}-${session.deviceId}`;
    const storage = scopedStorage(window.localStorage, `${dbName}:`);
    const candidate = new sdk.IndexedDBStore({ indexedDB: window.indexedDB, localStorage: storage, dbName });
    await candidate.startup();
    store = candidate;
    // The unsent messages the store keeps in page storage go with the rest of the cache.
    kept = {
      deleteAllData: async () => {
        storage.clear();
        await candidate.deleteAllData();
      },
    };
  } catch {
    store = undefined; // the SDK keeps sync data in memory
  }

  const created = sdk.createClient({
    baseUrl: session.homeserverUrl,
    accessToken: session.accessToken,
    userId: session.mxid,
    deviceId: session.deviceId,
    ...(store ? { store } : {}),
    timelineSupport: true,
    disableVoip: true,
    logger: createSdkLogger() as unknown as NonNullable<Parameters<typeof sdk.createClient>[0]["logger"]>,
  });

  // The crypto store holds this device's message keys: it is encrypted with a random key kept in the
  // credential store, so the keys never sit in the clear in the browser profile.
  const storageKey = await ensureStoreKey(session.mxid, session.deviceId);
  await created.initRustCrypto({ cryptoDatabasePrefix: cryptoPrefix(session.mxid, session.deviceId), storageKey });

  installFanOut(sdk, created);
  await created.startClient({
    initialSyncLimit: INITIAL_SYNC_LIMIT,
    lazyLoadMembers: true,
    // A message on its way stays apart from the timeline until the homeserver hands it back in its place:
    // every member then sees one conversation in the homeserver's order.
    pendingEventOrdering: sdk.PendingEventOrdering.Detached,
  });
  try {
    await firstSync(sdk, created);
  } catch (error) {
    created.stopClient();
    throw error;
  }

  if (stops !== startedAt) {
    // Signed out while starting: this client belongs to a session that is over.
    created.stopClient();
    throw new Error(MESSAGING_UNAVAILABLE);
  }
  syncStore = kept;
  client = created;
  return created;
}

type Sdk = typeof import("matrix-js-sdk");

function isTokenRefusal(error: unknown): boolean {
  return typeof error === "object" && error !== null && (error as { errcode?: unknown }).errcode === "M_UNKNOWN_TOKEN";
}

// Ends with the first sync, or fails when the homeserver refuses the token on the way: the SDK then stops
// syncing for good, and waiting on would never end.
function firstSync(sdk: Sdk, created: MatrixClient): Promise<void> {
  if (created.isInitialSyncComplete()) return Promise.resolve();
  return new Promise((resolve, reject) => {
    const finish = (refused: boolean) => {
      created.removeListener(sdk.ClientEvent.Sync, onSync);
      created.removeListener(sdk.HttpApiEvent.SessionLoggedOut, onLoggedOut);
      if (refused) reject(new TokenRefused());
      else resolve();
    };
    const onSync = (state: string, _previous: unknown, data?: { error?: unknown }) => {
      if (state === "ERROR" && isTokenRefusal(data?.error)) finish(true);
      else if (state === "PREPARED" || state === "SYNCING") finish(false);
    };
    const onLoggedOut = () => finish(true);
    created.on(sdk.ClientEvent.Sync, onSync);
    created.on(sdk.HttpApiEvent.SessionLoggedOut, onLoggedOut);
  });
}

// Fan-out -------------------------------------------------------------------------------------------------

/** Fans one event out to the call or room listeners (exported for tests). */
export function dispatch(created: MatrixClient, event: MatrixEvent): void {
  const roomId = event.getRoomId();
  if (!roomId || client !== created) return;
  const type = event.getType();
  if (type.startsWith("m.call.")) {
    const id = event.getId();
    if (id && undecryptedShown.delete(id)) emitRoom(roomId);
    if (!id || deliveredCalls.has(id)) return;
    const sender = event.getSender() ?? "";
    if (sender === created.getUserId()) return;
    deliveredCalls.add(id);
    const signal: CallSignal = {
      type,
      roomId,
      sender,
      content: event.getContent() as Record<string, unknown>,
      ts: event.getTs(),
    };
    for (const listener of [...callListeners]) listener(signal);
    return;
  }
  if (event.isDecryptionFailure?.()) {
    const id = event.getId();
    if (id) undecryptedShown.add(id);
  }
  emitRoom(roomId);
}

function installFanOut(sdk: Sdk, created: MatrixClient): void {
  created.on(sdk.RoomEvent.Timeline, (event, _room, toStartOfTimeline) => {
    if (toStartOfTimeline) return;
    if (event.isBeingDecrypted()) return;
    dispatch(created, event);
  });
  created.on(sdk.MatrixEventEvent.Decrypted, (event) => dispatch(created, event));
  // A local copy changing state (sent, refused, discarded) changes how its row looks.
  created.on(sdk.RoomEvent.LocalEchoUpdated, (_event, room) => {
    if (client === created) emitRoom(room.roomId);
  });
  created.on(sdk.RoomEvent.Receipt, (_event, room) => {
    if (client === created) emitRoom(room.roomId);
  });
  created.on(sdk.RoomMemberEvent.Typing, (_event, member) => {
    if (client !== created) return;
    for (const listener of [...typingListeners]) listener(member.roomId);
  });
  installResender(sdk, created);
  created.on(sdk.RoomEvent.MyMembership, (room, membership) => {
    // Invitations are accepted without asking.
    if (membership === "invite") void created.joinRoom(room.roomId).catch(() => undefined);
  });
}

// Each answer of the homeserver (a sync that came through) sends again what it did not take while it was away.
// A message held back behind one it refused for good goes at once while it answers.
function installResender(sdk: Sdk, created: MatrixClient): void {
  const resender = new Resender<MatrixEvent, Room>({
    rooms: () => created.getRooms(),
    // A late call invite or answer would ring or connect a call that is over.
    resendable: (event) => !event.getType().startsWith("m.call."),
    resend: (event, room) => created.resendEvent(event, room),
  });
  created.on(sdk.ClientEvent.Sync, (state) => {
    if (client === created && (state === "SYNCING" || state === "PREPARED")) void resender.flush();
  });
  created.on(sdk.RoomEvent.LocalEchoUpdated, (event, room) => {
    if (client !== created || event.status !== "not_sent" || event.error || created.getSyncState() !== "SYNCING") return;
    const before = room.getPendingEvents().filter((other) => other !== event && other.status === "not_sent");
    // After the SDK is done with the send that it held back, which it answers as refused.
    if (before.every((other) => !refusedInPassing(other.error))) setTimeout(() => void resender.flush(), 0);
  });
}

// Stop -----------------------------------------------------------------------------------------------------

export async function stopMatrixClient(wipe = false): Promise<void> {
  const running = client;
  client = null;
  stops++;
  // A start still under way belongs to the session that is ending: the next sign-in starts anew instead of
  // waiting for it (it stops its own client when it ends).
  pending = null;
  running?.stopClient();
  const store = syncStore;
  syncStore = null;
  if (!wipe) return;
  try {
    await store?.deleteAllData();
  } catch {
    // a leftover cache is rebuilt by the next sync
  }
  try {
    await SecretStore.delete(SECRET_SESSION);
  } catch {
    // ignored
  }
}

// Operations on the running client -------------------------------------------------------------------------

function roomOf(roomId: string): Room | null {
  if (!client || roomId === "") return null;
  return client.getRoom(roomId);
}

export function typingNames(roomId: string): string[] {
  const room = roomOf(roomId);
  if (!client || !room) return [];
  const me = client.getUserId();
  return room
    .getMembers()
    .filter((member: RoomMember) => member.typing && member.userId !== me)
    .map((member: RoomMember) => member.name);
}

export function setTyping(roomId: string, typing: boolean): void {
  if (!client) return;
  const now = Date.now();
  if (typing && lastTypingAt !== 0 && now - lastTypingAt < TYPING_REPEAT_MS) return;
  lastTypingAt = typing ? now : 0;
  void client.sendTyping(roomId, typing, TYPING_TIMEOUT_MS).catch(() => undefined);
}

export function unreadCount(roomId: string): number {
  const room = roomOf(roomId);
  if (!room) return 0;
  const count = room.getUnreadNotificationCount("total" as Parameters<Room["getUnreadNotificationCount"]>[0]);
  return typeof count === "number" ? count : 0;
}

/**
 * The whole member list of a room, fetched once when it is opened: the sync sends only the members who wrote
 * lately, and the read marks, the mention list and a direct chat's other person need all of them.
 */
export function loadRoomMembers(roomId: string): void {
  const room = roomOf(roomId);
  if (!room) return;
  void room.loadMembersIfNeeded().then(
    (loaded) => {
      if (loaded && roomOf(roomId) === room) emitRoom(roomId);
    },
    () => undefined, // the members that came with the sync stay
  );
}

export async function loadOlderEvents(roomId: string): Promise<void> {
  const room = roomOf(roomId);
  if (!client || !room) return;
  try {
    await client.scrollback(room, PAGE_BACK);
  } catch {
    // the older messages stay out of view
  }
}

/**
 * Whether the room's live timeline already reaches back to the room's creation, so there is nothing older to
 * fetch: the homeserver gave no token to page further back, or the creation event itself is loaded.
 */
export function reachedRoomStart(roomId: string): boolean {
  const timeline = roomOf(roomId)?.getLiveTimeline();
  if (!timeline) return false;
  const backwards = "b" as Parameters<typeof timeline.getPaginationToken>[0];
  return timeline.getPaginationToken(backwards) === null || timeline.getEvents().some((event) => event.getType() === "m.room.create");
}

/**
 * The newest event of a timeline that a read receipt can name: the server has it (its id is the server's, not a
 * local copy's "~…" one still on its way), so a message being sent never makes a refused receipt.
 */
export function lastReceiptTarget<E extends { getId(): string | undefined; status?: string | null }>(events: readonly E[]): E | null {
  for (let i = events.length - 1; i >= 0; i--) {
    const event = events[i]!;
    if (!event.status && event.getId()?.startsWith("$")) return event;
  }
  return null;
}

export async function markRoomRead(roomId: string): Promise<void> {
  const room = roomOf(roomId);
  if (!client || !room) return;
  const last = lastReceiptTarget(room.getLiveTimeline().getEvents());
  if (!last) return;
  try {
    await client.sendReadReceipt(last);
  } catch {
    return; // receipts are best effort
  }
  for (const listener of [...readListeners]) listener(roomId);
}

/**
 * A send the server did not take while the SDK keeps the message as a local copy in the room's timeline: the
 * copy shows as not sent with its retry and discard, so the caller must not offer the text a second time.
 */
export class UnsentMessageError extends Error {
  constructor(
    readonly eventId: string,
    readonly cause: unknown,
  ) {
    super(UNSENT_TEXT);
    this.name = "UnsentMessageError";
  }
}

export const UNSENT_TEXT = "A mensagem não foi enviada. Use “Reenviar” nela quando a conexão voltar.";

let txnCounter = 0;

function newTxnId(): string {
  txnCounter += 1;
  return `mv${Date.now().toString(36)}.${txnCounter}`;
}

type PendingLike = { status: string | null; getTxnId(): string | undefined; getId(): string | undefined };

function unsentCopy(via: MatrixClient, roomId: string, txnId: string): PendingLike | null {
  const copy = via.getRoom(roomId)?.getEventForTxnId(txnId) as PendingLike | undefined;
  return copy && copy.status === "not_sent" ? copy : null;
}

// Sends one room event of any type through `via`, answering its event id. The SDK's typings know only the
// standard event types; the client also sends its own ("io.mirevalta.*", polls), so the content goes as given.
// The transaction id is ours, so a refused send can be told apart: the SDK then keeps the message as a local
// copy, and a retry of that copy (same transaction) can never make a second message.
export async function sendEventThrough(
  via: MatrixClient,
  roomId: string,
  type: string,
  content: Record<string, unknown>,
): Promise<string> {
  const send = via.sendEvent.bind(via) as unknown as (
    roomId: string,
    type: string,
    content: Record<string, unknown>,
    txnId: string,
  ) => Promise<{ event_id: string }>;
  const txnId = newTxnId();
  try {
    const answer = await send(roomId, type, content, txnId);
    return answer.event_id;
  } catch (error) {
    const copy = unsentCopy(via, roomId, txnId);
    if (copy) throw new UnsentMessageError(copy.getId() ?? "", error);
    throw error;
  }
}

function unsentEvent(roomId: string, eventId: string): MatrixEvent | null {
  const event = roomOf(roomId)?.getPendingEvent(eventId);
  return event && event.status === "not_sent" ? event : null;
}

/** Sends a refused local copy again, under its own transaction id. */
export async function resendUnsent(roomId: string, eventId: string): Promise<void> {
  const room = roomOf(roomId);
  const event = unsentEvent(roomId, eventId);
  if (!client || !room || !event) return;
  await client.resendEvent(event, room);
}

/** Drops a refused local copy from the timeline. */
export function discardUnsent(roomId: string, eventId: string): void {
  const event = unsentEvent(roomId, eventId);
  if (!client || !event) return;
  client.cancelPendingEvent(event);
  emitRoom(roomId);
}

export async function sendRoomEvent(roomId: string, type: string, content: Record<string, unknown>): Promise<string> {
  if (!client) throw new Error(MESSAGING_UNAVAILABLE);
  return sendEventThrough(client, roomId, type, content);
}

export function ownDeviceId(): string {
  return client?.getDeviceId() ?? "desktop";
}

export function directPeer(roomId: string): { mxid: string; name: string } | null {
  const room = roomOf(roomId);
  if (!client || !room) return null;
  const me = client.getUserId();
  const peer = room.getJoinedMembers().find((member: RoomMember) => member.userId !== me);
  return peer ? { mxid: peer.userId, name: peer.name } : null;
}

/** The localpart of a Matrix id: without its "@" and without everything from the first ":". */
export function localpart(userId: string): string {
  const bare = userId.startsWith("@") ? userId.slice(1) : userId;
  const colon = bare.indexOf(":");
  return colon >= 0 ? bare.slice(0, colon) : bare;
}

export function memberName(roomId: string, userId: string): string {
  const member = roomOf(roomId)?.getMember(userId);
  // Without a display name the SDK names the member by their Matrix id.
  return member?.name && member.name !== userId ? member.name : localpart(userId);
}

/** For tests only: forget every piece of module state. */
export function resetMatrixSessionForTests(): void {
  client = null;
  pending = null;
  syncStore = null;
  roomListeners.clear();
  callListeners.clear();
  typingListeners.clear();
  readListeners.clear();
  deliveredCalls.clear();
  undecryptedShown.clear();
  lastTypingAt = 0;
}

/** For tests only: install a client as the running one. */
export function setMatrixClientForTests(value: MatrixClient | null): void {
  client = value;
}
