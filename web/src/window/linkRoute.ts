// Where a clicked outside link goes: a YouTube video to the reader's player, a news site's page to the reader's
// article view, anything else to the system's browser.

export const NEWS_SITES = ["ign.com", "gamespot.com", "pcgamer.com", "rockpapershotgun.com"] as const;

// The domain must start at a boundary, so that "notyoutube.com" is not YouTube; the id must end at one, so that a
// longer key is not cut down to a valid-looking id.
const YOUTUBE_VIDEO =
  /(?:^|[/.])(?:youtube\.com|youtube-nocookie\.com)\/(?:embed\/|watch\?v=|shorts\/)([A-Za-z0-9_-]{11})(?![A-Za-z0-9_-])|(?:^|[/.])youtu\.be\/([A-Za-z0-9_-]{11})(?![A-Za-z0-9_-])/i;

/** The 11-character video id of a YouTube reference anywhere in the address, or null. */
export function youtubeVideoId(address: string): string | null {
  const match = YOUTUBE_VIDEO.exec(address);
  return match ? (match[1] ?? match[2] ?? null) : null;
}

/** Whether the address's host is one of the news sites or one of their subdomains. */
export function isNewsSite(address: string): boolean {
  let host: string;
  try {
    host = new URL(address).hostname.toLowerCase();
  } catch {
    return false;
  }
  return NEWS_SITES.some((site) => host === site || host.endsWith(`.${site}`));
}

export type LinkRoute =
  | { to: "video"; youtubeId: string }
  | { to: "article" }
  | { to: "external" };

export function routeLink(address: string): LinkRoute {
  const youtubeId = youtubeVideoId(address);
  if (youtubeId) return { to: "video", youtubeId };
  if (isNewsSite(address)) return { to: "article" };
  return { to: "external" };
}
