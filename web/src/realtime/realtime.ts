// The one WebSocket that carries the service's pushed events to the page.
import { clientLog } from "../log/clientLog";
import { realtimeSocketUrl } from "../service/config";
import { loadToken } from "../service/token";

export interface RealtimeMessage {
  type: string;
  [field: string]: unknown;
}

type Listener = (message: RealtimeMessage) => void;

const WATCHDOG_MS = 15000;
const ASLEEP_MS = 45000;
const MAX_DELAY_MS = 30000;
const SOURCE = "tempo-real";

export class RealtimeChannel {
  socket: WebSocket | null = null;
  readonly listeners = new Set<Listener>();
  retry: ReturnType<typeof setTimeout> | null = null;
  running = false;
  attempts = 0;
  watchdog: ReturnType<typeof setInterval> | null = null;
  lastTick = 0;
  online = false;

  private readonly handleOnline = () => this.onOnline();

  start(): void {
    if (this.running) return;
    this.running = true;
    this.lastTick = Date.now();
    if (this.watchdog === null) this.watchdog = setInterval(() => this.tick(), WATCHDOG_MS);
    window.addEventListener("online", this.handleOnline);
    void this.connect();
  }

  stop(): void {
    this.running = false;
    if (this.retry !== null) clearTimeout(this.retry);
    this.retry = null;
    if (this.watchdog !== null) clearInterval(this.watchdog);
    this.watchdog = null;
    window.removeEventListener("online", this.handleOnline);
    const socket = this.socket;
    this.socket = null;
    this.online = false;
    socket?.close();
  }

  subscribe(listener: Listener): () => void {
    const entry: Listener = (message) => listener(message);
    this.listeners.add(entry);
    return () => this.listeners.delete(entry);
  }

  send(message: RealtimeMessage): void {
    const socket = this.socket;
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
  }

  async connect(): Promise<void> {
    if (!this.running) return;
    const token = await loadToken();
    // A stop, or a newer connect, may have come while the token was read.
    if (!this.running || !token || this.socket !== null) return;
    let socket: WebSocket;
    try {
      socket = new WebSocket(realtimeSocketUrl(token));
    } catch {
      this.scheduleRetry();
      return;
    }
    this.socket = socket;
    socket.onopen = () => {
      if (socket !== this.socket) return;
      this.attempts = 0;
      this.online = true;
      this.emit({ type: "connection", online: true });
    };
    socket.onmessage = (event: MessageEvent) => {
      if (socket !== this.socket || typeof event.data !== "string") return;
      let message: unknown;
      try {
        message = JSON.parse(event.data);
      } catch {
        return;
      }
      if (typeof message === "object" && message !== null && typeof (message as RealtimeMessage).type === "string") {
        this.emit(message as RealtimeMessage);
      }
    };
    socket.onclose = (event: CloseEvent) => {
      if (socket !== this.socket) return;
      this.socket = null;
      clientLog("info", SOURCE, `conexão caiu (código ${event.code}); tentativa ${this.attempts + 1}`);
      this.online = false;
      this.emit({ type: "connection", online: false });
      if (!this.running) return;
      this.scheduleRetry();
    };
  }

  private scheduleRetry(): void {
    if (this.retry !== null) clearTimeout(this.retry);
    const delay = Math.min(MAX_DELAY_MS, 1000 * 2 ** this.attempts);
    this.attempts += 1;
    this.retry = setTimeout(() => {
      this.retry = null;
      void this.connect();
    }, delay);
  }

  reconnectNow(): void {
    if (!this.running) return;
    clientLog("info", SOURCE, "reconectando agora (PC acordou ou a internet voltou)");
    if (this.retry !== null) clearTimeout(this.retry);
    this.retry = null;
    this.attempts = 0;
    const socket = this.socket;
    this.socket = null;
    socket?.close();
    if (this.online) {
      this.online = false;
      this.emit({ type: "connection", online: false });
    }
    void this.connect();
  }

  onOnline(): void {
    const socket = this.socket;
    if (!socket || socket.readyState !== WebSocket.OPEN) this.reconnectNow();
  }

  emit(message: RealtimeMessage): void {
    for (const listener of [...this.listeners]) {
      try {
        listener(message);
      } catch (error) {
        console.error(error);
      }
    }
  }

  private tick(): void {
    const now = Date.now();
    const elapsed = now - this.lastTick;
    this.lastTick = now;
    if (elapsed > ASLEEP_MS) this.reconnectNow();
  }
}

/** The page's one realtime channel. */
export const realtime = new RealtimeChannel();
