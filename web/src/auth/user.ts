// The signed-in user: one value for the page, with listeners, and its cached copy in local storage.
import { STORED_KEYS, readJson, removeStored, writeJson } from "../prefs/storage";

export interface User {
  id: string;
  username: string;
  display_name?: string | null;
  avatar_url?: string | null;
  status_text?: string | null;
  status_emoji?: string | null;
  [field: string]: unknown;
}

export function displayName(user: User): string {
  return user.display_name ? user.display_name : user.username;
}

/** A user record from the wire, or null when it lacks an id. */
export function readUser(value: unknown): User | null {
  if (typeof value !== "object" || value === null) return null;
  const record = value as Record<string, unknown>;
  if (typeof record.id !== "string" && typeof record.id !== "number") return null;
  return {
    ...record,
    id: String(record.id),
    username: typeof record.username === "string" ? record.username : "",
  } as User;
}

type Listener = (user: User | null) => void;
let current: User | null = null;
const listeners = new Set<Listener>();

export function signedInUser(): User | null {
  return current;
}

export function setSignedInUser(user: User | null): void {
  current = user;
  for (const listener of [...listeners]) listener(current);
}

export function onSignedInUser(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function cacheUser(user: User): void {
  writeJson(STORED_KEYS.me, user);
}

export function cachedUser(): User | null {
  return readUser(readJson(STORED_KEYS.me));
}

export function forgetCachedUser(): void {
  removeStored(STORED_KEYS.me);
}
