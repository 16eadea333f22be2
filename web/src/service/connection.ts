// The page's view of whether the service is reachable, and the health probe that runs while it is not.
import { API_BASE } from "./config";
import { exchange } from "./http";

export type ConnectionState = "online" | "offline";
type Listener = (state: ConnectionState) => void;

const FIRST_PROBE_DELAY_MS = 5000;
const MAX_PROBE_DELAY_MS = 60000;
const PROBE_TIMEOUT_MS = 8000;

let state: ConnectionState = "online";
let probeDelay = FIRST_PROBE_DELAY_MS;
let probeTimer: ReturnType<typeof setTimeout> | null = null;
const listeners = new Set<Listener>();

export function connectionState(): ConnectionState {
  return state;
}

export function setConnectionState(next: ConnectionState): void {
  if (next === state) return;
  state = next;
  for (const listener of [...listeners]) listener(state);
  if (state === "offline") {
    scheduleProbe();
  } else {
    probeDelay = FIRST_PROBE_DELAY_MS;
    if (probeTimer !== null) {
      clearTimeout(probeTimer);
      probeTimer = null;
    }
  }
}

/** Adds a listener, calls it at once with the current state; answers the removal. */
export function onConnectionState(listener: Listener): () => void {
  listeners.add(listener);
  listener(state);
  return () => listeners.delete(listener);
}

function scheduleProbe(): void {
  if (probeTimer !== null) return;
  probeTimer = setTimeout(() => {
    probeTimer = null;
    void probeHealth().then((reachable) => {
      if (reachable) return;
      probeDelay = Math.min(probeDelay * 2, MAX_PROBE_DELAY_MS);
      scheduleProbe();
    });
  }, probeDelay);
}

/** One probe of "/health": any answer below 500 means the service is reachable. */
export async function probeHealth(): Promise<boolean> {
  const answer = await exchange(`${API_BASE}/health`, { method: "GET" }, PROBE_TIMEOUT_MS);
  const reachable = answer !== null && answer.status < 500;
  setConnectionState(reachable ? "online" : "offline");
  return reachable;
}

/** The network came back: probe at once. */
export function watchBrowserOnline(): () => void {
  const onOnline = () => void probeHealth();
  window.addEventListener("online", onOnline);
  return () => window.removeEventListener("online", onOnline);
}

/** Back to the page-load state; for tests only. */
export function resetConnectionForTests(): void {
  if (probeTimer !== null) clearTimeout(probeTimer);
  probeTimer = null;
  probeDelay = FIRST_PROBE_DELAY_MS;
  state = "online";
  listeners.clear();
}
