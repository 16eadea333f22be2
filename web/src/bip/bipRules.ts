// Which Bip notifications ring, how a Bip's sound is read, and the limits of a sound file.
import type { ServiceNotification } from "../notices/notifications";

export const BIP_RING_MS = 21_600_000;
/**
 * A Bip found by a load of the inbox (a sign-in, a reconnect) rings as the alarm only this long after it was
 * sent: a squad that called a quarter of an hour ago is no longer waiting at the door. Older open Bips keep
 * their "Responder Bip" in the inbox until BIP_RING_MS.
 */
export const BIP_ALARM_MS = 120_000;
export const MAX_SOUND_BYTES = 2_097_152;
export const BUILTIN_SOUND_URL = "/bip.wav";
export const TOO_LARGE = "O som do Bip deve ter até 2 MB.";

export type BipSound =
  | { kind: "builtin"; id: "bip" }
  | { kind: "hosted"; url: string; name: string; mime: string; size: number };

export const BUILTIN_BIP: BipSound = Object.freeze({ kind: "builtin", id: "bip" }) as BipSound;

/** A Bip's `sound` as sent: an object or its JSON text; anything unreadable is the built-in sound. */
export function readBipSound(value: unknown): BipSound {
  let v = value;
  if (typeof v === "string") {
    try {
      v = JSON.parse(v) as unknown;
    } catch {
      return BUILTIN_BIP;
    }
  }
  if (typeof v !== "object" || v === null) return BUILTIN_BIP;
  const r = v as Record<string, unknown>;
  if (r.kind === "hosted" && typeof r.url === "string" && r.url !== "") {
    return {
      kind: "hosted",
      url: r.url,
      name: typeof r.name === "string" ? r.name : "",
      mime: typeof r.mime === "string" ? r.mime : "",
      size: typeof r.size === "number" ? r.size : 0,
    };
  }
  return BUILTIN_BIP;
}

/** A Bip that has not been answered and is younger than six hours. */
export function isOpenBip(n: ServiceNotification, now: number = Date.now()): boolean {
  if (n.type !== "bip" || n.data.response) return false;
  const created = Date.parse(n.created_at);
  return Number.isFinite(created) && now - created < BIP_RING_MS;
}

/** After a load of the inbox: the first unread open Bip sent moments ago, when it has not rung in this page's life. */
export function bipToRing(list: readonly ServiceNotification[], rung: ReadonlySet<string>, now: number = Date.now()): ServiceNotification | null {
  const first = list.find((n) => n.read_at === null && isOpenBip(n, now) && now - Date.parse(n.created_at) < BIP_ALARM_MS);
  return first && !rung.has(first.id) ? first : null;
}

/** A pushed notification rings at once when it is an unanswered Bip that has not rung before. */
export function pushedBipRings(n: ServiceNotification, rung: ReadonlySet<string>): boolean {
  return n.type === "bip" && !n.data.response && !rung.has(n.id);
}

/** A hosted sound's name: the file's name cut to 60 characters. */
export function soundName(fileName: string): string {
  return Array.from(fileName).slice(0, 60).join("");
}
