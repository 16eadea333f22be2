// Shared helpers that turn service data into what screens show.
import { SERVICE_ORIGIN } from "../service/config";

const AVATAR_SIZES = [64, 128, 256, 512, 1024];
const AVATAR_PATH = /\/api\/uploads\/avatars\/[^/?]+$/;

/** The full address of a media path of the service, with a size hint for avatars; null for no path. */
export function mediaUrl(path: string | null | undefined, pixels?: number): string | null {
  if (!path) return null;
  let url: string;
  if (/^https?:\/\//.test(path)) url = path;
  else url = SERVICE_ORIGIN + (path.startsWith("/") ? path : `/${path}`);
  if (pixels !== undefined && AVATAR_PATH.test(url)) {
    const width = AVATAR_SIZES.find((size) => size >= pixels) ?? 1024;
    url += `?w=${width}`;
  }
  return url;
}

/** Short past-time text ("agora", "há 5 min", "há 3 h", "há 2 d"); empty for an empty or unreadable time. */
export function relativeTime(value: number | string | null | undefined, now: number = Date.now()): string {
  if (value === null || value === undefined || value === "") return "";
  const time = typeof value === "number" ? value : Date.parse(value);
  if (!Number.isFinite(time)) return "";
  const minutes = Math.round((now - time) / 60000);
  if (minutes < 1) return "agora";
  if (minutes < 60) return `há ${minutes} min`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return `há ${hours} h`;
  return `há ${Math.round(hours / 24)} d`;
}

/** Index 0..5 of the avatar colour of a name. */
export function avatarColourIndex(name: string): number {
  let h = 0;
  for (let i = 0; i < name.length; i++) h = (Math.imul(h, 31) + name.charCodeAt(i)) | 0;
  return Math.abs(h) % 6;
}
