// The service's bearer token: one value for the whole page, persisted in the secret "api-token".
import { SecretStore } from "../shell/bridge";

const SECRET_KEY = "api-token";
let token: string | null = null;

export function currentToken(): string | null {
  return token;
}

/**
 * Reads the stored token into memory. A failing secret store leaves the token in memory as it was (none at
 * the start of the page): a passing fault of the store must not end a sign-in that is still valid.
 */
export async function loadToken(): Promise<string | null> {
  try {
    const stored = await SecretStore.get(SECRET_KEY);
    token = typeof stored === "string" && stored !== "" ? stored : null;
  } catch {
    // the token in memory stays
  }
  return token;
}

/** Holds a new token (null for none) and writes it to, or deletes it from, the secret store. */
export async function saveToken(next: string | null): Promise<void> {
  token = next;
  try {
    if (next === null) await SecretStore.delete(SECRET_KEY);
    else await SecretStore.set(SECRET_KEY, next);
  } catch {
    // The token stays usable for this page even when it could not be persisted.
  }
}

/** The sign-in id (claim "sid") of the held token, or null. */
export function tokenSessionId(): string | null {
  if (!token) return null;
  const part = token.split(".")[1];
  if (!part) return null;
  try {
    const base64 = part.replace(/-/g, "+").replace(/_/g, "/");
    const padded = base64 + "=".repeat((4 - (base64.length % 4)) % 4);
    const binary = atob(padded);
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    const payload = JSON.parse(new TextDecoder().decode(bytes)) as unknown;
    if (typeof payload !== "object" || payload === null) return null;
    const sid = (payload as Record<string, unknown>).sid;
    return typeof sid === "string" ? sid : sid === undefined || sid === null ? null : String(sid);
  } catch {
    return null;
  }
}
