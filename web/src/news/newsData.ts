// The news the service gathers, the hot posts of the chosen subreddits and the readable form of an article.
import { apiRequest } from "../service/api";
import { SERVICE_ORIGIN } from "../service/config";

export interface NewsItem {
  id: string;
  title: string;
  url: string;
  image: string | null;
  source: string;
  summary: string | null;
  publishedAt: string | null;
}

export interface RedditPost {
  id: string;
  url: string;
  image: string | null;
  title: string;
  subreddit: string;
  publishedAt: string | null;
}

export interface ArticleBlock {
  type: string;
  text?: string;
  src?: string;
  caption?: string;
  provider?: string;
  id?: string;
}

export interface Article {
  title: string | null;
  site: string | null;
  author: string | null;
  publishedAt: string | null;
  image: string | null;
  blocks: ArticleBlock[];
}

const text = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);
const record = (v: unknown): Record<string, unknown> | null =>
  typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : null;

/**
 * A web address the page may load or link to: http or https only (a relative one is the service's own). Anything
 * else (a script address, a local file) is dropped, since these addresses come from pages outside our control.
 */
export function webAddress(value: unknown): string | null {
  const raw = text(value);
  if (!raw) return null;
  try {
    const url = new URL(raw, `${SERVICE_ORIGIN}/`);
    return url.protocol === "https:" || url.protocol === "http:" ? url.href : null;
  } catch {
    return null;
  }
}

function readNewsItem(value: unknown): NewsItem | null {
  const v = record(value);
  const url = webAddress(v?.url);
  const title = text(v?.title);
  if (!v || !url || !title) return null;
  return {
    id: text(v.id) ?? (typeof v.id === "number" ? String(v.id) : url),
    title,
    url,
    image: webAddress(v.image),
    source: text(v.source) ?? "",
    summary: text(v.summary),
    publishedAt: text(v.publishedAt),
  };
}

function readRedditPost(value: unknown): RedditPost | null {
  const v = record(value);
  const url = webAddress(v?.url);
  const title = text(v?.title);
  if (!v || !url || !title) return null;
  return {
    id: text(v.id) ?? url,
    url,
    image: webAddress(v.image),
    title,
    subreddit: text(v.subreddit) ?? "",
    publishedAt: text(v.publishedAt),
  };
}

function readBlock(value: unknown): ArticleBlock | null {
  const v = record(value);
  const type = text(v?.type);
  if (!v || !type) return null;
  const block: ArticleBlock = { type };
  for (const key of ["text", "src", "caption", "provider", "id"] as const) {
    const field = text(v[key]);
    if (field !== null) block[key] = field;
  }
  return block;
}

function readList<T>(value: unknown, read: (v: unknown) => T | null): T[] {
  return Array.isArray(value) ? value.map(read).filter((x): x is T => x !== null) : [];
}

export function readArticle(value: unknown): Article {
  const v = record(value) ?? {};
  return {
    title: text(v.title),
    site: text(v.site),
    author: text(v.author),
    publishedAt: text(v.publishedAt),
    image: webAddress(v.image),
    blocks: readList(v.blocks, readBlock),
  };
}

let newsCache: Promise<NewsItem[]> | null = null;

/** The page's one news list; a failed load is forgotten so that the next view asks again. */
export function loadNews(force = false): Promise<NewsItem[]> {
  if (newsCache && !force) return newsCache;
  const load = apiRequest("/news/games").then((answer) => readList(answer.items, readNewsItem));
  newsCache = load;
  load.catch(() => {
    if (newsCache === load) newsCache = null;
  });
  return load;
}

export function resetNewsCacheForTests(): void {
  newsCache = null;
}

export async function loadReddit(subreddits: string[] | null): Promise<{ subreddits: string[]; posts: RedditPost[] }> {
  const query = subreddits ? `?subs=${encodeURIComponent(subreddits.join(","))}` : "";
  const answer = await apiRequest(`/news/reddit${query}`);
  const names = Array.isArray(answer.subreddits) ? answer.subreddits.filter((s): s is string => typeof s === "string") : [];
  return { subreddits: names, posts: readList(answer.posts, readRedditPost) };
}

export async function loadArticle(url: string): Promise<Article> {
  return readArticle(await apiRequest(`/news/read?url=${encodeURIComponent(url)}`));
}
