// Local preferences in the browser's local storage, all under "mirevalta:". A read falls back to the default
// when storage fails or holds something unreadable; a write ignores failures and still notifies listeners.

/** Every key the client stores, with the module that owns it. */
export const STORED_KEYS = {
  theme: "mirevalta:theme",
  ui: "mirevalta:ui",
  friendsPanel: "mirevalta:friends-panel",
  me: "mirevalta:me",
  desktopPrefs: "mirevalta:desktop-prefs",
  audioPrefs: "mirevalta:audio-prefs",
  sfx: "mirevalta:sfx",
  shareMode: "mirevalta:share-mode",
  updateChannel: "mirevalta:update-channel",
  lastVersion: "mirevalta:last-version",
  membersPanel: "mirevalta:members-panel",
  voiceChat: "mirevalta:voice-chat",
  // Per account as well as per room: two people on one PC share their direct room, never their drafts.
  draft: (myId: string, roomId: string) => `mirevalta:draft:${myId}:${roomId}`,
  ephemeral: (myId: string, chatId: string) => `mirevalta:ephemeral:${myId}:${chatId}`,
  savedMessages: (myId: string) => `mirevalta:saved-messages:${myId}`,
  scheduledMessages: (myId: string) => `mirevalta:scheduled-messages:${myId}`,
  listCache: (myId: string, path: string) => `mirevalta:cache:${myId}:${path}`,
  /** The key backup offers already made on this PC for an account ("create", "activate"). */
  backupOffers: (myId: string) => `mirevalta:backup-offers:${myId}`,
  /** Session storage, outside the desktop shell only (see shell/bridge.ts). */
  sessionSecret: (key: string) => `secret:${key}`,
} as const;

type Listener = (key: string) => void;
const listeners = new Set<Listener>();

export function onStoredChange(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function notify(key: string): void {
  for (const listener of [...listeners]) listener(key);
}

export function readText(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeText(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // storage full or unavailable: the page works without persistence
  }
  notify(key);
}

export function removeStored(key: string): void {
  try {
    localStorage.removeItem(key);
  } catch {
    // ignored
  }
  notify(key);
}

/** Parsed JSON under a key, or undefined when missing, unreadable or storage fails. */
export function readJson(key: string): unknown {
  const text = readText(key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

export function writeJson(key: string, value: unknown): void {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return;
  }
  writeText(key, text);
}
