// Chat data kept only on this PC, in local storage: composer drafts, the expiring-messages choice of each chat,
// saved messages and scheduled messages. Reads tolerate missing or damaged data; writes ignore storage failures.
import { STORED_KEYS, readJson, readText, removeStored, writeJson, writeText } from "../prefs/storage";

export const SAVED_LIMIT = 500;
export const SCHEDULED_LIMIT = 50;
export const EXPIRY_CHOICES = [0, 3600, 86400, 604800] as const;

export const SAVED_FULL = `Você já tem ${SAVED_LIMIT} mensagens salvas. Remova alguma para salvar outra.`;
export const SCHEDULED_FULL = `Você já tem ${SCHEDULED_LIMIT} mensagens agendadas. Espere uma sair ou cancele alguma.`;

export interface SavedMessage {
  key: string;
  chatId: string;
  chatName: string;
  roomId: string;
  messageId: string;
  senderName: string;
  text: string;
  messageTs: number;
  savedAt: number;
}

export interface ScheduledMessage {
  id: string;
  chatId: string;
  chatName: string;
  roomId: string;
  body: string;
  mentions: string[];
  sendAt: number;
  attempts: number;
}

// Drafts -------------------------------------------------------------------------------------------------

export function loadDraft(myId: string, roomId: string): string {
  return readText(STORED_KEYS.draft(myId, roomId)) ?? "";
}

export function saveDraft(myId: string, roomId: string, text: string): void {
  const key = STORED_KEYS.draft(myId, roomId);
  if (text.trim() !== "") writeText(key, text);
  else removeStored(key);
}

// Expiring messages -----------------------------------------------------------------------------------

export function expirySetting(myId: string, chatId: string): number {
  const text = readText(STORED_KEYS.ephemeral(myId, chatId));
  if (text === null || text.trim() === "") return 0;
  const value = Number(text);
  return (EXPIRY_CHOICES as readonly number[]).includes(value) ? value : 0;
}

export function setExpirySetting(myId: string, chatId: string, seconds: number): void {
  writeText(STORED_KEYS.ephemeral(myId, chatId), String(seconds));
}

/** The choice after this one, in the order off, 1 hour, 24 hours, 7 days. */
export function nextExpiryChoice(seconds: number): number {
  const index = (EXPIRY_CHOICES as readonly number[]).indexOf(seconds);
  return EXPIRY_CHOICES[(index + 1) % EXPIRY_CHOICES.length] ?? 0;
}

export function expiryLabel(seconds: number): string {
  if (seconds === 0) return "Desligadas";
  if (seconds === 3600) return "Somem em 1 hora";
  if (seconds === 86400) return "Somem em 24 horas";
  return "Somem em 7 dias";
}

export function expiryRemaining(expiresAt: number, now = Date.now()): string {
  const minutes = Math.max(1, Math.round((expiresAt - now) / 60000));
  if (minutes < 60) return `${minutes} min`;
  const hours = Math.round(minutes / 60);
  if (hours < 48) return `${hours} h`;
  return `${Math.round(hours / 24)} d`;
}

// Listeners ---------------------------------------------------------------------------------------------

type Listener = () => void;
const savedListeners = new Set<Listener>();
const scheduledListeners = new Set<Listener>();

function callAll(listeners: Set<Listener>): void {
  for (const listener of [...listeners]) listener();
}

export function onSavedChange(listener: Listener): () => void {
  savedListeners.add(listener);
  return () => savedListeners.delete(listener);
}

export function onScheduledChange(listener: Listener): () => void {
  scheduledListeners.add(listener);
  return () => scheduledListeners.delete(listener);
}

// Saved messages --------------------------------------------------------------------------------------

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function loadSaved(myId: string): SavedMessage[] {
  const value = readJson(STORED_KEYS.savedMessages(myId));
  if (!Array.isArray(value)) return [];
  return value.filter((entry): entry is SavedMessage => isObject(entry) && typeof entry.key === "string");
}

function writeSaved(myId: string, list: SavedMessage[]): void {
  // Writes never grow the list past the limit: additions beyond it are refused before this point.
  writeJson(STORED_KEYS.savedMessages(myId), list.slice(0, SAVED_LIMIT));
  callAll(savedListeners);
}

export function isSaved(myId: string, roomId: string, messageId: string): boolean {
  const key = `${roomId}:${messageId}`;
  return loadSaved(myId).some((entry) => entry.key === key);
}

/**
 * Removes the entry (answers false) or puts it at the front (answers true). A full list refuses the
 * addition with an error the caller shows, so no older entry is dropped behind the user's back.
 */
export function toggleSaved(myId: string, entry: Omit<SavedMessage, "key" | "savedAt">): boolean {
  const key = `${entry.roomId}:${entry.messageId}`;
  const list = loadSaved(myId);
  if (list.some((saved) => saved.key === key)) {
    writeSaved(
      myId,
      list.filter((saved) => saved.key !== key),
    );
    return false;
  }
  if (list.length >= SAVED_LIMIT) throw new Error(SAVED_FULL);
  writeSaved(myId, [{ ...entry, key, savedAt: Date.now() }, ...list]);
  return true;
}

export function removeSaved(myId: string, key: string): void {
  writeSaved(
    myId,
    loadSaved(myId).filter((saved) => saved.key !== key),
  );
}

// Scheduled messages ------------------------------------------------------------------------------------

export function loadScheduled(myId: string): ScheduledMessage[] {
  const value = readJson(STORED_KEYS.scheduledMessages(myId));
  if (!Array.isArray(value)) return [];
  return value.filter(
    (entry): entry is ScheduledMessage =>
      isObject(entry) && typeof entry.id === "string" && typeof entry.sendAt === "number",
  );
}

export function writeScheduled(myId: string, list: ScheduledMessage[]): void {
  const sorted = [...list].sort((a, b) => a.sendAt - b.sendAt);
  writeJson(STORED_KEYS.scheduledMessages(myId), sorted.slice(0, SCHEDULED_LIMIT));
  callAll(scheduledListeners);
}

/** Adds a scheduled message; a full list refuses it with an error the caller shows. */
export function addScheduled(myId: string, entry: Omit<ScheduledMessage, "id" | "attempts">): ScheduledMessage {
  const list = loadScheduled(myId);
  if (list.length >= SCHEDULED_LIMIT) throw new Error(SCHEDULED_FULL);
  const added: ScheduledMessage = { ...entry, id: crypto.randomUUID(), attempts: 0 };
  writeScheduled(myId, [...list, added]);
  return added;
}

export function removeScheduled(myId: string, id: string): void {
  writeScheduled(
    myId,
    loadScheduled(myId).filter((entry) => entry.id !== id),
  );
}
