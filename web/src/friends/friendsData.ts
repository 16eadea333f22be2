// The friends panel's records as read from the service, and the rules that pick and order what it lists.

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

export type FriendsFilter = "online" | "all" | "pending";

export const EMPTY_FRIENDS: FriendsState = Object.freeze({ friends: [], incoming: [], outgoing: [] }) as FriendsState;

function record(value: unknown): Record<string, unknown> | null {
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

function list<T>(value: unknown, read: (v: unknown) => T | null): T[] {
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

export function readPeople(value: unknown): Person[] {
  return list(record(value)?.users, readPerson);
}

export function personName(person: Person): string {
  return person.display_name ? person.display_name : person.username;
}

/** The text a search sends: trimmed, without one leading "@". */
export function searchQuery(text: string): string {
  const trimmed = text.trim();
  return trimmed.startsWith("@") ? trimmed.slice(1) : trimmed;
}

/** Searches run from two characters on. */
export const MIN_SEARCH = 2;

const collator = new Intl.Collator("pt-BR");

/** The friends a list tab shows: the search text matched against name and username, online first, then by name. */
export function shownFriends(friends: readonly Friend[], filter: FriendsFilter, search: string): Friend[] {
  const q = searchQuery(search).toLocaleLowerCase("pt-BR");
  return friends
    .filter((f) => filter !== "online" || f.online)
    .filter((f) => q === "" || `${f.display_name ?? ""} ${f.username}`.toLocaleLowerCase("pt-BR").includes(q))
    .sort((a, b) => Number(b.online) - Number(a.online) || collator.compare(personName(a), personName(b)));
}

export function pendingCount(state: FriendsState): number {
  return state.incoming.length + state.outgoing.length;
}

export function tabLabels(state: FriendsState): Record<FriendsFilter, string> {
  const pending = pendingCount(state);
  return {
    online: `Online · ${state.friends.filter((f) => f.online).length}`,
    all: "Todos",
    pending: pending > 0 ? `Pendentes · ${pending}` : "Pendentes",
  };
}

/** Search results that are not friends (nor the user), at most six. */
export function strangers(results: readonly Person[], state: FriendsState, ownId: string): Person[] {
  const friendIds = new Set(state.friends.map((f) => f.id));
  return results.filter((p) => p.id !== ownId && !friendIds.has(p.id)).slice(0, 6);
}

/** Whether a request exists either way between the user and this person. */
export function requestPending(person: Person, state: FriendsState): boolean {
  return [...state.incoming, ...state.outgoing].some((r) => r.user.id === person.id);
}
