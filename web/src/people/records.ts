// The people records the service answers, as every screen that shows someone reads them.

export interface Person {
  id: string;
  username: string;
  display_name: string | null;
  avatar_url: string | null;
}

export interface Friend extends Person {
  online: boolean;
}

export interface FriendRequest {
  id: string;
  user: Person;
}

export interface FriendsState {
  friends: Friend[];
  incoming: FriendRequest[];
  outgoing: FriendRequest[];
}

export const EMPTY_FRIENDS: FriendsState = Object.freeze({ friends: [], incoming: [], outgoing: [] }) as FriendsState;

export function record(value: unknown): Record<string, unknown> | null {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

function text(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

function id(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : typeof value === "number" ? String(value) : null;
}

export function readPerson(value: unknown): Person | null {
  const r = record(value);
  const personId = r && id(r.id);
  if (!r || !personId) return null;
  return { id: personId, username: text(r.username) ?? "", display_name: text(r.display_name), avatar_url: text(r.avatar_url) };
}

export function list<T>(value: unknown, read: (v: unknown) => T | null): T[] {
  if (!Array.isArray(value)) return [];
  return value.map(read).filter((v): v is T => v !== null);
}

function readRequest(value: unknown): FriendRequest | null {
  const r = record(value);
  const requestId = r && id(r.id);
  const user = r && readPerson(r.user);
  return requestId && user ? { id: requestId, user } : null;
}

export function readFriendsState(value: unknown): FriendsState {
  const r = record(value) ?? {};
  return {
    friends: list(r.friends, (v) => {
      const person = readPerson(v);
      return person ? { ...person, online: record(v)?.online === true } : null;
    }),
    incoming: list(r.incoming, readRequest),
    outgoing: list(r.outgoing, readRequest),
  };
}
