// What the friends panel lists and how: the search, the order, the tab labels, the strangers among results.

import { list, record, readPerson, type Friend, type FriendsState, type Person } from "../people/records";

export { EMPTY_FRIENDS, readFriendsState, readPerson, type Friend, type FriendRequest, type FriendsState, type Person } from "../people/records";

export type FriendsFilter = "online" | "all" | "pending";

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
