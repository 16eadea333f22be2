// The profile's fixed lists and the rules that turn profile fields into what the card and the preview show.

export type PrivacyRule = "everyone" | "contacts" | "nobody";

export const PRIVACY_RULES: readonly { key: string; title: string }[] = [
  { key: "last_seen", title: "Online e visto por último" },
  { key: "profile_photo", title: "Foto de perfil" },
  { key: "bio", title: "Bio e status" },
  { key: "birthday", title: "Aniversário" },
  { key: "now_playing", title: "Ouvindo agora / jogando" },
  { key: "calls", title: "Quem pode ligar" },
  { key: "squad_invites", title: "Convites para squads" },
  { key: "search", title: "Busca por @usuário" },
];

export const PRIVACY_CHOICES: readonly { rule: PrivacyRule; label: string }[] = [
  { rule: "everyone", label: "Todos" },
  { rule: "contacts", label: "Contatos" },
  { rule: "nobody", label: "Ninguém" },
];

export const PLATFORMS: readonly { id: string; label: string }[] = [
  { id: "pc", label: "PC" },
  { id: "playstation", label: "PlayStation" },
  { id: "xbox", label: "Xbox" },
  { id: "switch", label: "Switch" },
  { id: "mobile", label: "Mobile" },
  { id: "vr", label: "VR" },
];

export const NAME_COLORS: readonly string[] = ["#F3EFFA", "#F29B9B", "#F5C27A", "#7FE3D4", "#8FB8FF", "#B9A5F7", "#F58FD0", "#9BE38F"];

export interface ProfileTheme {
  primary: string;
  accent: string;
}

export const PROFILE_THEMES: readonly ({ label: string } & ProfileTheme)[] = [
  { label: "Noite", primary: "#0E0B1A", accent: "#2A1F5C" },
  { label: "Oceano", primary: "#03111F", accent: "#0A3D8F" },
  { label: "Neon", primary: "#120417", accent: "#7A1FA2" },
  { label: "Brasa", primary: "#1A0806", accent: "#8F2A12" },
  { label: "Floresta", primary: "#06140D", accent: "#1F6B45" },
  { label: "Rosa", primary: "#1D0A14", accent: "#B3477A" },
];

export const MONTHS = [
  "janeiro",
  "fevereiro",
  "março",
  "abril",
  "maio",
  "junho",
  "julho",
  "agosto",
  "setembro",
  "outubro",
  "novembro",
  "dezembro",
];

export const PHOTO_MAX_BYTES = 2097152;
export const PHOTO_TOO_BIG = "A foto deve ter até 2 MB.";
export const PHOTO_TYPES = "image/jpeg,image/png,image/webp";

/** The profile fields of a user record as the service answers them. */
export interface Profile {
  id: string;
  username: string;
  display_name: string | null;
  pronouns: string | null;
  bio: string | null;
  status_text: string | null;
  status_emoji: string | null;
  location: string | null;
  birthday: string | null;
  timezone: string | null;
  created_at: string | null;
  avatar_url: string | null;
  banner_url: string | null;
  name_color: string | null;
  profile_theme: ProfileTheme | null;
  platforms: string[];
  favorite_games: string[];
  steam_id: string | null;
  riot_id: string | null;
  psn_id: string | null;
  epic_id: string | null;
  online: boolean;
  discord_username: string | null;
  social_links: Record<string, string>;
}

function record(value: unknown): Record<string, unknown> | null {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

function text(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

function texts(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string" && v !== "") : [];
}

const COLOUR = /^#[0-9A-Fa-f]{6}$/;

function colour(value: unknown): string | null {
  return typeof value === "string" && COLOUR.test(value) ? value : null;
}

export function readTheme(value: unknown): ProfileTheme | null {
  const r = record(value);
  const primary = r && colour(r.primary);
  const accent = r && colour(r.accent);
  return primary && accent ? { primary, accent } : null;
}

export function readProfile(value: unknown): Profile | null {
  const r = record(value);
  const id = r && (typeof r.id === "string" || typeof r.id === "number") ? String(r.id) : null;
  if (!r || !id) return null;
  const links: Record<string, string> = {};
  for (const [key, handle] of Object.entries(record(r.social_links) ?? {})) if (typeof handle === "string" && handle.trim()) links[key] = handle.trim();
  return {
    id,
    username: text(r.username) ?? "",
    display_name: text(r.display_name),
    pronouns: text(r.pronouns),
    bio: text(r.bio),
    status_text: text(r.status_text),
    status_emoji: text(r.status_emoji),
    location: text(r.location),
    birthday: text(r.birthday),
    timezone: text(r.timezone),
    created_at: text(r.created_at),
    avatar_url: text(r.avatar_url),
    banner_url: text(r.banner_url),
    name_color: colour(r.name_color),
    profile_theme: readTheme(r.profile_theme),
    platforms: texts(r.platforms),
    favorite_games: texts(r.favorite_games),
    steam_id: text(r.steam_id),
    riot_id: text(r.riot_id),
    psn_id: text(r.psn_id),
    epic_id: text(r.epic_id),
    online: r.online === true,
    discord_username: text(r.discord_username),
    social_links: links,
  };
}

export function profileName(p: Pick<Profile, "display_name" | "username">): string {
  return p.display_name ? p.display_name : p.username;
}

/** "3 de dezembro" for "12-03"; null for anything that is not a real "MM-DD". */
export function birthdayText(value: string | null | undefined): string | null {
  const m = /^(\d{2})-(\d{2})$/.exec(value ?? "");
  if (!m) return null;
  const month = Number(m[1]);
  const day = Number(m[2]);
  const daysIn = [31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
  if (month < 1 || month > 12 || day < 1 || day > daysIn[month - 1]!) return null;
  return `${day} de ${MONTHS[month - 1]}`;
}

/** The favourite games as typed: split at commas, trimmed, empty parts dropped, the first five kept. */
export function splitGames(value: string): string[] {
  return value
    .split(",")
    .map((part) => part.trim())
    .filter((part) => part !== "")
    .slice(0, 5);
}

/** "HH:MM" now in an IANA zone and the zone's city; null for an unknown zone. */
export function zoneTime(zone: string | null | undefined, now: Date = new Date()): { time: string; city: string } | null {
  if (!zone) return null;
  let time: string;
  try {
    time = new Intl.DateTimeFormat("pt-BR", { timeZone: zone, hour: "2-digit", minute: "2-digit", hourCycle: "h23" }).format(now);
  } catch {
    return null;
  }
  const city = (zone.split("/").pop() ?? zone).replace(/_/g, " ");
  return { time, city };
}

/** "janeiro de 2026" for a record's creation time; null when unreadable. */
export function monthYear(iso: string | null | undefined): string | null {
  const time = Date.parse(iso ?? "");
  if (!Number.isFinite(time)) return null;
  const d = new Date(time);
  return `${MONTHS[d.getMonth()]} de ${d.getFullYear()}`;
}

/** Day, short month and year ("10 de jan. de 2026"); null when unreadable. */
export function memberSince(iso: string | null | undefined): string | null {
  const time = Date.parse(iso ?? "");
  if (!Number.isFinite(time)) return null;
  return new Intl.DateTimeFormat("pt-BR", { day: "numeric", month: "short", year: "numeric" }).format(new Date(time));
}

export interface CardAnchorPoint {
  x: number;
  y: number;
}

export const CARD_WIDTH = 340;

/** Where the card stands: beside the anchor, kept 12 pixels inside the window. */
export function cardPlacement(anchor: CardAnchorPoint, width: number, height: number): { left: number; top: number } {
  return {
    left: Math.max(12, Math.min(anchor.x - 352, width - 352)),
    top: Math.max(12, Math.min(anchor.y - 80, height - 560)),
  };
}

export interface Connection {
  label: string;
  text: string;
  href: string | null;
}

const GAME_IDS: readonly { field: "steam_id" | "epic_id" | "riot_id" | "psn_id" | "discord_username"; label: string }[] = [
  { field: "steam_id", label: "Steam" },
  { field: "epic_id", label: "Epic Games" },
  { field: "riot_id", label: "Riot" },
  { field: "psn_id", label: "PlayStation" },
  { field: "discord_username", label: "Discord" },
];

const STEAM_PROFILE = /^https:\/\/steamcommunity\.com\/(id|profiles)\/[A-Za-z0-9_-]+\/?$/;

/** The Steam page of an id: a profile link as given when it is one, a 17-digit id, else a custom name. */
export function steamUrl(id: string): string {
  const value = id.trim();
  if (STEAM_PROFILE.test(value)) return value;
  if (/^\d{17}$/.test(value)) return `https://steamcommunity.com/profiles/${value}`;
  return `https://steamcommunity.com/id/${encodeURIComponent(value)}`;
}

/** The page of a handle on the networks that get a link; null for the others. */
export function socialUrl(network: string, handle: string): string | null {
  const h = handle.trim().replace(/^@/, "");
  if (h === "") return null;
  const part = encodeURIComponent(h);
  switch (network) {
    case "twitch":
      return `https://www.twitch.tv/${part}`;
    case "youtube":
      return `https://www.youtube.com/@${part}`;
    case "instagram":
      return `https://www.instagram.com/${part}`;
    case "tiktok":
      return `https://www.tiktok.com/@${part}`;
    case "x":
      return `https://x.com/${part}`;
    default:
      return null;
  }
}

/** The card's "Conexões": the game ids that are set, then each social network with a handle. */
export function connections(p: Profile): Connection[] {
  const list: Connection[] = [];
  for (const { field, label } of GAME_IDS) {
    const value = p[field];
    if (value) list.push({ label, text: value, href: field === "steam_id" ? steamUrl(value) : null });
  }
  for (const [network, handle] of Object.entries(p.social_links)) {
    const label = network === "x" ? "X" : network.charAt(0).toUpperCase() + network.slice(1);
    list.push({ label, text: handle, href: socialUrl(network, handle) });
  }
  return list;
}

/** A colour picker's value as stored: upper case. */
export function storedColour(value: string): string {
  return value.toUpperCase();
}

export interface BlockedPerson {
  id: string;
  username: string;
  display_name: string | null;
  avatar_url: string | null;
}

export interface PrivacyState {
  rules: Record<string, PrivacyRule>;
  blocked: BlockedPerson[];
}

const RULES = new Set<string>(["everyone", "contacts", "nobody"]);

/** The answer of "/privacy": the rules that have a known value and the blocked people. */
export function readPrivacy(value: unknown): PrivacyState {
  const r = record(value) ?? {};
  const rules: Record<string, PrivacyRule> = {};
  for (const [key, entry] of Object.entries(record(r.rules) ?? {})) {
    const rule = record(entry)?.rule;
    if (typeof rule === "string" && RULES.has(rule)) rules[key] = rule as PrivacyRule;
  }
  const blocked: BlockedPerson[] = [];
  for (const entry of Array.isArray(r.blocked) ? r.blocked : []) {
    const b = record(entry);
    const id = b && (typeof b.id === "string" || typeof b.id === "number") ? String(b.id) : null;
    if (b && id) blocked.push({ id, username: text(b.username) ?? "", display_name: text(b.display_name), avatar_url: text(b.avatar_url) });
  }
  return { rules, blocked };
}
