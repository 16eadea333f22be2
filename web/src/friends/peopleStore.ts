// One picture of the people around the user, shared by every screen that shows someone's presence: the
// friends list and the activity records are always read together, so the home screen, the friends panel
// and the squad pages never disagree about who is online or what their status says. It is read while any
// screen shows it: every 30 s, and at once when the service says friends changed or the channel comes back.
import { readActivity, type Activity } from "../presence/presets";
import { realtime } from "../realtime/realtime";
import { apiRequest } from "../service/api";
import { readFriendsState, type Friend, type FriendsState } from "./friendsData";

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
    const timer = setInterval(() => void refreshPeople(), PEOPLE_EVERY_MS);
    const off = realtime.subscribe((m) => {
      if (m.type === "friends.updated" || (m.type === "connection" && m.online === true)) void refreshPeople();
    });
    stopWatching = () => {
      clearInterval(timer);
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

/** A friend is online when the activity says so; the friends list answers only before any activity is read. */
export function withPresence(friends: readonly Friend[], activity: Record<string, Activity>): Friend[] {
  return friends.map((f) => {
    const seen = activity[f.id];
    return seen && seen.online !== f.online ? { ...f, online: seen.online } : f;
  });
}

export function resetPeopleForTests(): void {
  stopWatching?.();
  stopWatching = null;
  listeners.clear();
  running = null;
  again = false;
  snapshot = EMPTY;
}
