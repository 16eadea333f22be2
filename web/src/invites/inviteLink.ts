// Invite links in the two forms the client accepts: the program's own scheme and the service's join address.
const CODE_RUN = /^[A-Za-z0-9_-]+/;
const MIN_CODE = 16;
const MAX_CODE = 64;
export const SCHEME_PREFIX = "mirevalta://join/";

/**
 * The code of an invite link, or null. The text must begin with "mirevalta://join/" or, when the service is
 * reached over https, with its origin and "/api/join/"; the code is the longest run of allowed characters
 * after it, cut to 64, and must have at least 16.
 */
export function parseInviteLink(text: string, serviceOrigin: string): string | null {
  const prefixes = [SCHEME_PREFIX];
  if (serviceOrigin.startsWith("https://")) prefixes.push(`${serviceOrigin.replace(/\/+$/, "")}/api/join/`);
  const prefix = prefixes.find((p) => text.startsWith(p));
  if (!prefix) return null;
  const run = CODE_RUN.exec(text.slice(prefix.length))?.[0] ?? "";
  const code = run.slice(0, MAX_CODE);
  return code.length >= MIN_CODE ? code : null;
}

/** Expiry text of an invite: whole hours to the nearest, never below 0; from 48 h on, days to the nearest. */
export function expiryText(expiresAt: string, now: number = Date.now()): string {
  const t = Date.parse(expiresAt);
  const hours = Number.isFinite(t) ? Math.max(0, Math.round((t - now) / 3600_000)) : 0;
  if (hours >= 48) return `expira em ${Math.round(hours / 24)} dias`;
  return `expira em ${hours} h`;
}

export function peopleCount(n: number, singular: string, plural: string): string {
  return n === 1 ? singular : plural;
}
