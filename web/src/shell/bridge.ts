// The one module that talks to the desktop shell's page bridge. Everything else in the client calls the
// operations exported here and never looks at the shell's globals itself.
//
// Inside the shell an init script has defined, before any page script ran:
//   window.__MV_SHELL__ = true
//   window.__MV_BRIDGE__ = { key: "<per-run invocation key>", queue: [...], receive(message) {...} }
// Inside the shell the init script also gives __MV_BRIDGE__.call(name, headers, body), which carries one
// command (a JSON text or raw bytes, with its headers and the key) to the native side and answers
// {status, type, body}. Without it, commands are POSTed to "/__ipc/<name>" of the page's own origin with the
// key in "X-MV-Key". Either way the native side answers 200 with JSON or raw bytes, or 400 with the error text.
// It pushes channel messages and application events by calling __MV_BRIDGE__.receive(...); this module takes
// over that function when it loads and first drains whatever the init script queued before.

interface CallAnswer {
  status: number;
  type: string;
  body: string | ArrayBuffer;
}

interface ShellBridgeObject {
  key: string;
  queue?: unknown[];
  receive: (message: unknown) => void;
  call?: (name: string, headers: Record<string, string>, body: string | Uint8Array) => Promise<CallAnswer>;
}

declare global {
  interface Window {
    __MV_SHELL__?: unknown;
    __MV_BRIDGE__?: unknown;
  }
}

const IPC_PATH = "/__ipc/";
const NOT_IN_SHELL = "fora do aplicativo para desktop";

function bridgeObject(): ShellBridgeObject | null {
  if (typeof window === "undefined") return null;
  const candidate = window.__MV_BRIDGE__ as Partial<ShellBridgeObject> | undefined;
  if (typeof candidate !== "object" || candidate === null) return null;
  if (typeof candidate.key !== "string") return null;
  return candidate as ShellBridgeObject;
}

/** True inside the desktop shell (the shell's marker flag is set). */
export function isDesktopShell(): boolean {
  return typeof window !== "undefined" && window.__MV_SHELL__ === true;
}

/** Whether the shell's bridge object is on the page; the service client reads this once when it loads. */
export function hasBridgeObject(): boolean {
  return bridgeObject() !== null;
}

// ---------------------------------------------------------------------------------------------------------
// Incoming messages: channels and application events.

type ChannelHandler = (message: unknown) => void;
type EventHandler = (payload: unknown) => void;

const channels = new Map<number, ChannelHandler>();
const eventListeners = new Map<string, Set<EventHandler>>();
let nextChannelId = 1;
let receiverAttached = false;

function decodeBase64(text: string): ArrayBuffer {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes.buffer;
}

function deliver(message: unknown): void {
  if (typeof message !== "object" || message === null) return;
  const m = message as Record<string, unknown>;
  if (typeof m.ch === "number") {
    const handler = channels.get(m.ch);
    if (!handler) return;
    let value: unknown;
    if (typeof m.b64 === "string") {
      try {
        value = decodeBase64(m.b64);
      } catch {
        return;
      }
    } else {
      value = m.json;
    }
    runHandler(() => handler(value));
    return;
  }
  if (typeof m.event === "string") {
    const listeners = eventListeners.get(m.event);
    if (!listeners) return;
    for (const listener of [...listeners]) runHandler(() => listener(m.payload));
  }
}

// One failing handler must not stop the others, nor the native side's evaluate call; the failure still
// reaches the console (and so the client log).
function runHandler(run: () => void): void {
  try {
    run();
  } catch (error) {
    console.error(error);
  }
}

function attachReceiver(): void {
  if (receiverAttached) return;
  const bridge = bridgeObject();
  if (!bridge) return;
  receiverAttached = true;
  const early = Array.isArray(bridge.queue) ? bridge.queue.splice(0) : [];
  bridge.receive = deliver;
  for (const message of early) deliver(message);
}

// A note to the native side that needs no answer; outside the shell, or when the shell is gone, nothing.
function tellShell(name: string, args: Record<string, unknown>): void {
  if (!isDesktopShell() || !bridgeObject()) return;
  post(name, { "Content-Type": "application/json" }, JSON.stringify(args)).catch(() => undefined);
}

attachReceiver();

/**
 * A channel for results that arrive over time. Pass it as an argument value; the native side sends any number
 * of messages on it, JSON values or byte buffers (ArrayBuffer), which reach the handler in the order sent.
 */
export class Channel {
  readonly id: number;

  constructor(onMessage: ChannelHandler) {
    attachReceiver();
    this.id = nextChannelId++;
    channels.set(this.id, onMessage);
  }

  /** Stops delivery; later messages on this channel are dropped, and the native sender is told to stop. */
  close(): void {
    if (!channels.delete(this.id)) return;
    tellShell("__mv_channel_closed", { ch: this.id });
  }

  toJSON(): { __mvChannel: number } {
    return { __mvChannel: this.id };
  }
}

/** Listens to an application event of the shell (for example "tray-action"); answers the stop operation. */
export function listen(event: string, handler: EventHandler): () => void {
  attachReceiver();
  let set = eventListeners.get(event);
  if (!set) {
    set = new Set();
    eventListeners.set(event, set);
  }
  const entry: EventHandler = (payload) => handler(payload);
  set.add(entry);
  return () => {
    const current = eventListeners.get(event);
    current?.delete(entry);
    if (current && current.size === 0) eventListeners.delete(event);
  };
}

// ---------------------------------------------------------------------------------------------------------
// Commands.

async function readAnswer(response: Response): Promise<unknown> {
  const type = (response.headers.get("Content-Type") ?? "").toLowerCase();
  if (response.status === 200) {
    if (type.startsWith("application/octet-stream")) return response.arrayBuffer();
    const text = await response.text();
    if (text === "") return null;
    try {
      return JSON.parse(text) as unknown;
    } catch {
      throw "resposta inválida do aplicativo";
    }
  }
  const text = await response.text().catch(() => "");
  throw text !== "" ? text : `erro ${response.status} do aplicativo`;
}

function readCallAnswer(answer: CallAnswer): unknown {
  if (answer.status === 200) {
    if (answer.body instanceof ArrayBuffer) return answer.body;
    if (answer.body === "") return null;
    try {
      return JSON.parse(answer.body) as unknown;
    } catch {
      throw "resposta inválida do aplicativo";
    }
  }
  const text = typeof answer.body === "string" ? answer.body : "";
  throw text !== "" ? text : `erro ${answer.status} do aplicativo`;
}

async function post(name: string, headers: Record<string, string>, body: string | Uint8Array): Promise<unknown> {
  const bridge = bridgeObject();
  if (!isDesktopShell() || !bridge) throw NOT_IN_SHELL;
  if (typeof bridge.call === "function") {
    let answer: CallAnswer;
    try {
      answer = await bridge.call(name, headers, body);
    } catch (error) {
      throw error instanceof Error ? error.message : String(error);
    }
    return readCallAnswer(answer);
  }
  let response: Response;
  try {
    response = await fetch(IPC_PATH + encodeURIComponent(name), {
      method: "POST",
      headers: { ...headers, "X-MV-Key": bridge.key },
      body: body as BodyInit,
    });
  } catch (error) {
    throw error instanceof Error ? error.message : String(error);
  }
  return readAnswer(response);
}

/**
 * Calls a native command or a shell facility ("plugin:<family>|<command>") with a JSON argument object.
 * Answers the command's value (raw bytes as an ArrayBuffer for the commands that answer bytes); a failure
 * rejects with the command's error text as a plain string.
 */
export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  let body: string;
  try {
    body = JSON.stringify(args);
  } catch (error) {
    return Promise.reject(error instanceof Error ? error.message : String(error));
  }
  return post(name, { "Content-Type": "application/json" }, body) as Promise<T>;
}

/** Calls a command whose request is a raw body with its own headers instead of an argument object. */
export function invokeRaw<T = unknown>(
  name: string,
  body: ArrayBuffer | Uint8Array,
  headers: Record<string, string>,
): Promise<T> {
  const bytes = body instanceof Uint8Array ? body : new Uint8Array(body);
  return post(name, { ...headers, "Content-Type": "application/octet-stream" }, bytes) as Promise<T>;
}

// ---------------------------------------------------------------------------------------------------------
// Secrets: the credential store inside the shell, the tab's session storage outside it.

const SESSION_PREFIX = "secret:";

export const SecretStore = {
  async get(key: string): Promise<string | null> {
    if (isDesktopShell()) {
      const value = await invoke<unknown>("secret_get", { key });
      return typeof value === "string" ? value : null;
    }
    return sessionStorage.getItem(SESSION_PREFIX + key);
  },

  async set(key: string, value: string): Promise<void> {
    if (isDesktopShell()) {
      await invoke("secret_set", { key, value });
      return;
    }
    sessionStorage.setItem(SESSION_PREFIX + key, value);
  },

  async delete(key: string): Promise<void> {
    if (isDesktopShell()) {
      await invoke("secret_delete", { key });
      return;
    }
    sessionStorage.removeItem(SESSION_PREFIX + key);
  },
};

// ---------------------------------------------------------------------------------------------------------
// The one checked opener for addresses that leave the client.

const OPENABLE = /^(https?|mailto|spotify|steam):/i;

/** Whether an address is of a kind the client may hand to the system. */
export function isOpenableAddress(address: string): boolean {
  return OPENABLE.test(address);
}

/** Opens an address outside the client when it is of an allowed kind; never fails. */
export async function openExternal(address: string): Promise<void> {
  if (typeof address !== "string" || !isOpenableAddress(address)) return;
  if (isDesktopShell()) {
    try {
      await invoke("plugin:opener|open_url", { url: address });
    } catch {
      // The shell refuses some forms the page accepts (a scheme in capitals); nothing to tell the user.
    }
    return;
  }
  try {
    window.open(address, "_blank", "noopener");
  } catch {
    // A blocked pop-up is not an error of the caller.
  }
}
