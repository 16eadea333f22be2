// When and how the program updates itself: the updater's check with its retries, the delta patch tried
// before the full installer, the restart, and the release notes shown once after a version change. Inside
// the desktop shell only; in a browser the state keeps its initial value.
import { STORED_KEYS, readText, writeText } from "../prefs/storage";
import { clientLog } from "../log/clientLog";
import { SERVICE_ORIGIN } from "../service/config";
import { isDesktopShell } from "../shell/bridge";
import { nativeCommands } from "../shell/commands";
import { appVersion } from "../shell/facilities";
import type { DownloadEvent } from "../shell/updater";

// The updater and the restart are shell modules of their own, loaded on the first check.
const updaterModule = () => import("../shell/updater").then((m) => m.updater);
const restartProgram = () => import("../shell/process").then((m) => m.restartProgram());

export type UpdateChannel = "stable" | "beta";

export interface DownloadProgress {
  received: number;
  total: number | null;
}

export interface UpdateState {
  available: boolean;
  version: string | null;
  notes: string | null;
  installing: boolean;
  error: string | null;
  /** The full installer's download while it runs, null otherwise. */
  download: DownloadProgress | null;
}

export const INITIAL_UPDATE_STATE: UpdateState = Object.freeze({
  available: false,
  version: null,
  notes: null,
  installing: false,
  error: null,
  download: null,
});

export const CHECK_TIMEOUT_MS = 20000;
export const RETRY_DELAYS_MS = [5000, 20000, 60000] as const;
export const RECHECK_MS = 21600000;
export const NO_CONNECTION = "Sem conexão com o servidor de atualizações. O app tenta de novo quando a internet voltar.";
// A failed check comes as the transfer library's English text ("Protocol "http" not supported"): the user
// reads ours, the log keeps the cause.
export const CHECK_FAILED = "Não foi possível verificar as atualizações agora. Tente de novo mais tarde.";
export const PATCH_CORRUPT = "patch corrompido no download";
const CHANNEL_HEADER = "X-Mirevalta-Channel";
const SOURCE = "atualizador";

interface FoundUpdate {
  rid: number;
  version: string;
}

type Listener = (state: UpdateState) => void;

let state: UpdateState = INITIAL_UPDATE_STATE;
let found: FoundUpdate | null = null;
let running: Promise<UpdateState> | null = null;
let retryTimer: ReturnType<typeof setTimeout> | null = null;
const listeners = new Set<Listener>();

export function updateState(): UpdateState {
  return state;
}

function change(fields: Partial<UpdateState>): void {
  state = { ...state, ...fields };
  for (const listener of [...listeners]) listener(state);
}

export function onUpdateState(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function getUpdateChannel(): UpdateChannel {
  return readText(STORED_KEYS.updateChannel) === "beta" ? "beta" : "stable";
}

export function setUpdateChannel(channel: UpdateChannel): Promise<UpdateState> {
  writeText(STORED_KEYS.updateChannel, channel);
  return checkForUpdates();
}

const NETWORK_WORDS = /error sending request|connect|dns|network|tcp|tls|os error|timed? ?out/i;

export function isNetworkError(message: string): boolean {
  return NETWORK_WORDS.test(message);
}

function messageOf(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

export function checkForUpdates(): Promise<UpdateState> {
  if (!isDesktopShell()) return Promise.resolve(state);
  if (running) return running;
  running = runUpdateCheck(0).finally(() => {
    running = null;
  });
  return running;
}

export async function runUpdateCheck(attempt: number): Promise<UpdateState> {
  if (retryTimer !== null) {
    clearTimeout(retryTimer);
    retryTimer = null;
  }
  const channel = getUpdateChannel();
  try {
    const update = await (await updaterModule()).check([[CHANNEL_HEADER, channel]], CHECK_TIMEOUT_MS);
    if (update) {
      found = { rid: update.rid, version: update.version };
      change({ available: true, version: update.version, notes: update.body, error: null });
    } else {
      found = null;
      change({ available: false, error: null });
    }
  } catch (error) {
    const message = messageOf(error);
    clientLog("warn", SOURCE, `verificação ${attempt + 1} falhou (${channel}): ${message}`);
    if (!isNetworkError(message)) change({ error: CHECK_FAILED });
    else if (attempt < RETRY_DELAYS_MS.length) {
      retryTimer = setTimeout(() => {
        retryTimer = null;
        void runUpdateCheck(attempt + 1);
      }, RETRY_DELAYS_MS[attempt]);
    } else change({ error: NO_CONNECTION });
  }
  return state;
}

async function getFeed(path: string): Promise<Record<string, unknown> | null> {
  try {
    const response = await fetch(SERVICE_ORIGIN + path, {
      cache: "no-store",
      headers: { [CHANNEL_HEADER]: getUpdateChannel() },
    });
    if (!response.ok) return null;
    const body = (await response.json()) as unknown;
    return typeof body === "object" && body !== null && !Array.isArray(body) ? (body as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes as BufferSource));
  return Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("");
}

interface PatchEntry {
  url: string;
  size: unknown;
  sha256: unknown;
}

function patchEntry(manifest: Record<string, unknown>, from: string): PatchEntry | null {
  const table = manifest.from;
  if (typeof table !== "object" || table === null || !Object.hasOwn(table, from)) return null;
  const entry = (table as Record<string, unknown>)[from];
  if (typeof entry !== "object" || entry === null) return null;
  const e = entry as Record<string, unknown>;
  return typeof e.url === "string" ? { url: e.url, size: e.size, sha256: e.sha256 } : null;
}

export async function tryDeltaUpdate(target: string): Promise<boolean> {
  const current = await appVersion();
  const manifest = await getFeed("/desktop/delta.json");
  if (current === null || !manifest) return false;
  const signature = manifest.signature;
  const entry = patchEntry(manifest, current);
  if (typeof signature !== "string" || signature === "" || manifest.version !== target || !entry) return false;
  try {
    let bytes: Uint8Array;
    try {
      const response = await fetch(entry.url, { cache: "no-store" });
      bytes = new Uint8Array(await response.arrayBuffer());
    } catch (error) {
      throw messageOf(error);
    }
    if (bytes.length !== entry.size || (await sha256Hex(bytes)) !== entry.sha256) throw PATCH_CORRUPT;
    await nativeCommands.applyDeltaUpdate(bytes, {
      "x-from-version": current,
      "x-version": target,
      "x-signature": signature,
    });
    clientLog("info", SOURCE, `delta ${current} → ${target}: ${Math.round(bytes.length / 1024)} KB`);
    return true;
  } catch (error) {
    clientLog("warn", SOURCE, `delta falhou, usando o instalador completo: ${messageOf(error)}`);
    return false;
  }
}

function onDownload(event: DownloadEvent): void {
  const current = state.download ?? { received: 0, total: null };
  if (event.event === "Started") change({ download: { received: 0, total: event.data.contentLength } });
  else if (event.event === "Progress")
    change({ download: { ...current, received: current.received + event.data.chunkLength } });
  else change({ download: { ...current, received: current.total ?? current.received } });
}

export async function installUpdate(): Promise<void> {
  const update = found;
  if (!update) return;
  change({ installing: true, error: null });
  try {
    if (!(await tryDeltaUpdate(update.version))) await (await updaterModule()).downloadAndInstall(update.rid, onDownload);
    await restartProgram();
  } catch (error) {
    change({ installing: false, error: messageOf(error), download: null });
  }
}

export interface ReleaseNotes {
  version: string;
  notes: string;
}

export async function releaseNotesAfterUpdate(): Promise<ReleaseNotes | null> {
  const current = await appVersion();
  if (current === null) return null;
  let before: string | null;
  try {
    before = localStorage.getItem(STORED_KEYS.lastVersion);
    localStorage.setItem(STORED_KEYS.lastVersion, current);
  } catch {
    return null;
  }
  if (before === null || before === current) return null;
  const feed = await getFeed("/desktop/latest.json");
  if (!feed || feed.version !== current || typeof feed.notes !== "string" || feed.notes === "") return null;
  return { version: current, notes: feed.notes };
}

// A network that comes back is a good moment to look again.
if (typeof window !== "undefined") window.addEventListener("online", () => void checkForUpdates());

export function resetUpdateFlowForTests(): void {
  if (retryTimer !== null) clearTimeout(retryTimer);
  retryTimer = null;
  running = null;
  found = null;
  state = INITIAL_UPDATE_STATE;
  listeners.clear();
}
