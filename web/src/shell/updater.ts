// The shell's updater. Loaded on first use, so a page outside the shell never loads it; callers call it only
// inside the desktop shell, and failures reach them as the facility's own text.
import { Channel, invoke } from "./bridge";

/** What the updater's check answers when a newer version is published. */
export interface UpdaterUpdate {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
}

/** The download's events: "Started" with the length when known, "Progress" per chunk, then "Finished". */
export type DownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

function readUpdate(value: unknown): UpdaterUpdate | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.rid !== "number" || typeof v.version !== "string") return null;
  return {
    rid: v.rid,
    currentVersion: typeof v.currentVersion === "string" ? v.currentVersion : "",
    version: v.version,
    date: typeof v.date === "string" ? v.date : null,
    body: typeof v.body === "string" ? v.body : null,
  };
}

export function readDownloadEvent(message: unknown): DownloadEvent | null {
  if (typeof message !== "object" || message === null) return null;
  const m = message as { event?: unknown; data?: Record<string, unknown> };
  if (m.event === "Started") {
    const length = m.data?.contentLength;
    return { event: "Started", data: { contentLength: typeof length === "number" ? length : null } };
  }
  if (m.event === "Progress") {
    const chunk = m.data?.chunkLength;
    return typeof chunk === "number" ? { event: "Progress", data: { chunkLength: chunk } } : null;
  }
  return m.event === "Finished" ? { event: "Finished" } : null;
}

export const updater = {
  /** Null when no newer version is published. */
  async check(headers: [string, string][], timeout: number): Promise<UpdaterUpdate | null> {
    return readUpdate(await invoke<unknown>("plugin:updater|check", { headers, timeout }));
  },

  /** Downloads, checks and installs the update the check found; the events arrive while it runs. */
  async downloadAndInstall(rid: number, onEvent: (event: DownloadEvent) => void): Promise<void> {
    const channel = new Channel((message) => {
      const event = readDownloadEvent(message);
      if (event) onEvent(event);
    });
    try {
      await invoke("plugin:updater|download_and_install", { rid, onEvent: channel });
    } finally {
      channel.close();
    }
  },
};
