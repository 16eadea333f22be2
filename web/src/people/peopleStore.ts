// One picture of the people around the user, shared by every screen that shows someone's presence: the
// friends list and the activity records are always read together, so the home screen, the friends panel
// and the squad pages never disagree about who is online or what their status says. It is read while any
// screen shows it: every 30 s while the window is shown, and at once when the service says friends or
// someone's presence changed (a squad mate who is no friend going offline) or the channel comes back.
import { readActivity, type Activity } from "../presence/presets";
import { everyWhileShown } from "../page/visibility";
import { realtime } from "../realtime/realtime";
import { apiRequest } from "../service/api";
import { readFriendsState, type Friend, type FriendsState } from "./records";

export const PEOPLE_EVERY_MS = 30000;

export interface PeopleSnapshot {
  /** The last friends list read, or null before the first. */
  friends: FriendsState | null;
  /** The last "/activity/home" answer, or null before the first. */
  activityAnswer: Record<string, unknown> | null;
  /** Why the last activity read failed, or null after a success. */
  activityFailure: unknown;
  /** The activity records by person id. */
  activity: Record<string, Activity>;
}

const EMPTY: PeopleSnapshot = Object.freeze({ friends: null, activityAnswer: null, activityFailure: null, activity: {} }) as PeopleSnapshot;

let snapshot: PeopleSnapshot = EMPTY;
const listeners = new Set<() => void>();
let running: Promise<void> | null = null;
let again = false;
let stopWatching: (() => void) | null = null;

function publish(next: PeopleSnapshot): void {
  snapshot = next;
  for (const listener of listeners) listener();
}

function activityMap(answer: Record<string, unknown>): Record<string, Activity> {
  const map: Record<string, Activity> = {};
  for (const entry of Array.isArray(answer.people) ? answer.people : []) {
    const a = readActivity(entry);
    if (a) map[a.user.id] = a;
  }
  return map;
}

async function readBoth(): Promise<void> {
  const [friends, activity] = await Promise.allSettled([apiRequest("/friends"), apiRequest("/activity/home")]);
  const next = { ...snapshot };
  if (friends.status === "fulfilled") next.friends = readFriendsState(friends.value);
  if (activity.status === "fulfilled") {
    next.activityAnswer = activity.value;
    next.activity = activityMap(activity.value);
    next.activityFailure = null;
  } else {
    next.activityFailure = activity.reason;
  }
  publish(next);
}

/** Reads both lists now; a call while a read is on its way makes one more read after it. */
export function refreshPeople(): Promise<void> {
  if (running) {
    again = true;
    return running;
  }
  running = (async () => {
    try {
      do {
        again = false;
        await readBoth();
      } while (again);
    } finally {
      running = null;
    }
  })();
  return running;
}

export function peopleSnapshot(): PeopleSnapshot {
  return snapshot;
}

/** Follows the snapshot; the first follower starts the reads, the last one to leave stops them. */
export function watchPeople(listener: () => void): () => void {
  listeners.add(listener);
  if (listeners.size === 1) {
    void refreshPeople();
    // A hidden window is not polled: the lists are asked again the moment it is shown.
    const stopPolling = everyWhileShown(() => void refreshPeople(), PEOPLE_EVERY_MS);
    const off = realtime.subscribe((m) => {
      const changed = m.type === "friends.updated" || m.type === "presence.updated";
      if (changed || (m.type === "connection" && m.online === true)) void refreshPeople();
    });
    stopWatching = () => {
      stopPolling();
      off();
    };
  }
  return () => {
    listeners.delete(listener);
    if (listeners.size === 0 && stopWatching) {
      stopWatching();
      stopWatching = null;
    }
  };
}

/** Whether a person is online: the activity record says so when there is one, else the list the person came in. */
export function isOnline(person: { id: string; online: boolean }, activity: Record<string, Activity>): boolean {
  return activity[person.id]?.online ?? person.online;
}

/** The same people with their online flag taken from the activity wherever it has their record. */
export function withPresence<T extends { id: string; online: boolean }>(people: readonly T[], activity: Record<string, Activity>): T[] {
  return people.map((p) => {
    const online = isOnline(p, activity);
    return online !== p.online ? { ...p, online } : p;
  });
}

function friendActivity(friend: Friend): Activity {
  const user = { id: friend.id, username: friend.username, display_name: friend.display_name, avatar_url: friend.avatar_url };
  return { user, online: true, status: null, game: null, listening: null, jam_url: null, status_text: null, status_emoji: null, last_seen_at: null };
}

/**
 * The friends who are online, with what they are doing: the people the friends panel's online tab counts, so
 * a squad mate or anyone else the activity answer carries never makes the home screen say a friend is online.
 * Friends in the activity answer keep its order; an online friend it lacks comes after them.
 */
export function onlineFriends(snapshot: Pick<PeopleSnapshot, "friends" | "activity" | "activityAnswer">): Activity[] {
  const friends = withPresence(snapshot.friends?.friends ?? [], snapshot.activity).filter((f) => f.online);
  const ids = new Set(friends.map((f) => f.id));
  const listed = Array.isArray(snapshot.activityAnswer?.people) ? snapshot.activityAnswer.people : [];
  const ordered: Activity[] = [];
  for (const entry of listed) {
    const a = readActivity(entry);
    if (a && ids.delete(a.user.id)) ordered.push(snapshot.activity[a.user.id] ?? a);
  }
  for (const f of friends) if (ids.has(f.id)) ordered.push(friendActivity(f));
  return ordered;
}

export function resetPeopleForTests(): void {
  stopWatching?.();
  stopWatching = null;
  listeners.clear();
  running = null;
  again = false;
  snapshot = EMPTY;
}
