// The key that encrypts this device's Matrix crypto store (its message keys) in the browser profile. It is a
// random 32-byte key kept in the credential store through the secret store, never beside the data it protects.
import { SecretStore } from "../shell/bridge";

export const SECRET_STORE_KEY = "matrix-store-key";

interface StoredKey {
  deviceId: string;
  key: string;
}

function toBase64(bytes: Uint8Array): string {
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

function fromBase64(text: string): Uint8Array | null {
  try {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes.length === 32 ? bytes : null;
  } catch {
    return null;
  }
}

function parse(text: string | null): StoredKey | null {
  if (!text) return null;
  try {
    const value = JSON.parse(text) as Partial<StoredKey>;
    if (typeof value.deviceId === "string" && typeof value.key === "string") {
      return { deviceId: value.deviceId, key: value.key };
    }
  } catch {
    // unreadable: a new key replaces it
  }
  return null;
}

function deleteDatabase(name: string): Promise<void> {
  return new Promise((resolve) => {
    try {
      const request = indexedDB.deleteDatabase(name);
      request.onsuccess = () => resolve();
      request.onerror = () => resolve();
      request.onblocked = () => resolve();
    } catch {
      resolve();
    }
  });
}

/** The crypto databases of a device (the names the crypto module gives its stores under our prefix). */
export function cryptoDatabaseNames(deviceId: string): string[] {
  const prefix = `mirevalta-${deviceId}`;
  return [`${prefix}::matrix-sdk-crypto`, `${prefix}::matrix-sdk-crypto-meta`];
}

/**
 * The store key of this device. Without a readable key for it a new one is made; a crypto store left from
 * before is unreadable without its key, so it is removed and the device starts with a fresh crypto store.
 * Failing to read or write the credential store fails the start: a key that cannot be kept must not be used.
 */
export async function ensureStoreKey(deviceId: string): Promise<Uint8Array> {
  const stored = parse(await SecretStore.get(SECRET_STORE_KEY));
  if (stored && stored.deviceId === deviceId) {
    const bytes = fromBase64(stored.key);
    if (bytes) return bytes;
  }
  const key = crypto.getRandomValues(new Uint8Array(32));
  await SecretStore.set(SECRET_STORE_KEY, JSON.stringify({ deviceId, key: toBase64(key) }));
  if (typeof indexedDB !== "undefined") {
    for (const name of cryptoDatabaseNames(deviceId)) await deleteDatabase(name);
  }
  return key;
}
