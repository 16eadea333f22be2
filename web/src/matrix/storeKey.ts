// The key that encrypts this device's Matrix crypto store (its message keys) in the browser profile. It is a
// random 32-byte key kept in the credential store through the secret store, never beside the data it protects.
// Each account signed in on this PC has its own device and its own key.
import { SecretStore } from "../shell/bridge";

export const SECRET_STORE_KEY = "matrix-store-key";

/** The store keys of this PC, one per account and device: `{ "<mxid>|<deviceId>": "<base64 key>" }`. */
type StoredKeys = Record<string, string>;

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

function parse(text: string | null): StoredKeys {
  if (!text) return {};
  try {
    const value = JSON.parse(text) as unknown;
    if (typeof value !== "object" || value === null || Array.isArray(value)) return {};
    const keys: StoredKeys = {};
    for (const [scope, key] of Object.entries(value)) if (typeof key === "string") keys[scope] = key;
    return keys;
  } catch {
    return {}; // unreadable: a new key replaces it
  }
}

/** What one account's device is known by in the stores of this PC. */
export function storeScope(mxid: string, deviceId: string): string {
  return `${mxid}|${deviceId}`;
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

/** The prefix of one account's device's crypto databases: two people on one PC never share a store. */
export function cryptoPrefix(mxid: string, deviceId: string): string {
  return `mirevalta-${mxid}-${deviceId}`;
}

/** The crypto databases of a device (the names the crypto module gives its stores under our prefix). */
export function cryptoDatabaseNames(mxid: string, deviceId: string): string[] {
  const prefix = cryptoPrefix(mxid, deviceId);
  return [`${prefix}::matrix-sdk-crypto`, `${prefix}::matrix-sdk-crypto-meta`];
}

/**
 * The store key of this device. Without a readable key for it a new one is made; a crypto store left from
 * before is unreadable without its key, so it is removed and the device starts with a fresh crypto store.
 * Failing to read or write the credential store fails the start: a key that cannot be kept must not be used.
 */
export async function ensureStoreKey(mxid: string, deviceId: string): Promise<Uint8Array> {
  const scope = storeScope(mxid, deviceId);
  const stored = parse(await SecretStore.get(SECRET_STORE_KEY));
  const known = stored[scope];
  const bytes = known ? fromBase64(known) : null;
  if (bytes) return bytes;
  const key = crypto.getRandomValues(new Uint8Array(32));
  await SecretStore.set(SECRET_STORE_KEY, JSON.stringify({ ...stored, [scope]: toBase64(key) }));
  if (typeof indexedDB !== "undefined") {
    for (const name of cryptoDatabaseNames(mxid, deviceId)) await deleteDatabase(name);
  }
  return key;
}
