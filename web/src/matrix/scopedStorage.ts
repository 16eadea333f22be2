// The page's storage as one account's device sees it: every key lives under a prefix of its own. The SDK keeps
// a room's unsent messages in storage under the room's id alone, and two accounts of this PC can share a room:
// without the prefix one would find the other's unsent messages at its next start, and send them as its own.

/** A view of `base` whose keys all begin with `prefix`. */
export function scopedStorage(base: Storage, prefix: string): Storage {
  const ownKeys = (): string[] => {
    const keys: string[] = [];
    for (let i = 0; i < base.length; i++) {
      const key = base.key(i);
      if (key !== null && key.startsWith(prefix)) keys.push(key);
    }
    return keys;
  };
  return {
    get length() {
      return ownKeys().length;
    },
    key: (index: number) => ownKeys()[index]?.slice(prefix.length) ?? null,
    getItem: (key: string) => base.getItem(prefix + key),
    setItem: (key: string, value: string) => base.setItem(prefix + key, value),
    removeItem: (key: string) => base.removeItem(prefix + key),
    clear: () => {
      for (const key of ownKeys()) base.removeItem(key);
    },
  };
}
