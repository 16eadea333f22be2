// Every request of the client to the service goes through apiRequest.
import { hasBridgeObject, isDesktopShell } from "../shell/bridge";
import { API_BASE } from "./config";
import { setConnectionState } from "./connection";
import { exchange, sleep } from "./http";
import { currentToken, saveToken } from "./token";

export const OFFLINE_TEXT = "Sem conexão com o servidor do Mirevalta. Tentando de novo…";
export const RESTARTING_TEXT = "O servidor está reiniciando. Tente de novo em instantes.";

const ATTEMPT_TIMEOUT_MS = 20000;
const RETRY_PAUSE_MS = 1200;

/** A failed service request: `status` 0 when no answer arrived; the message is ready to show. */
export class ApiError extends Error {
  readonly status: number;

  constructor(status: number, message: string) {
    super(message);
    this.name = "ApiError";
    this.status = status;
  }
}

// Which client this is, fixed when the page loads.
const CLIENT = isDesktopShell() && hasBridgeObject() ? "windows" : "web";

let unauthorizedHandler: (() => void) | null = null;

export function setUnauthorizedHandler(handler: (() => void) | null): void {
  unauthorizedHandler = handler;
}

export interface RequestOptions {
  method?: string;
  body?: unknown;
}

export type JsonObject = Record<string, unknown>;

function isGatewayStatus(status: number): boolean {
  return status === 502 || status === 503 || status === 504;
}

export async function apiRequest<T = JsonObject>(path: string, options: RequestOptions = {}): Promise<T> {
  const method = (options.method ?? "GET").toUpperCase();
  const attempts = method === "GET" ? 2 : 1;
  const hasBody = options.body !== undefined;
  const body = hasBody ? JSON.stringify(options.body) : undefined;

  for (let attempt = 1; ; attempt++) {
    const heldToken = currentToken();
    const headers: Record<string, string> = { "X-Mirevalta-Client": CLIENT };
    if (hasBody) headers["Content-Type"] = "application/json";
    if (heldToken) headers.Authorization = `Bearer ${heldToken}`;

    const init: RequestInit = { method, headers };
    if (body !== undefined) init.body = body;
    const answer = await exchange(API_BASE + path, init, ATTEMPT_TIMEOUT_MS);
    const attemptLeft = attempt < attempts;

    if (answer === null) {
      if (attemptLeft) {
        await sleep(RETRY_PAUSE_MS);
        continue;
      }
      setConnectionState("offline");
      throw new ApiError(0, OFFLINE_TEXT);
    }

    const { status, text } = answer;
    if (isGatewayStatus(status) && attemptLeft) {
      await sleep(RETRY_PAUSE_MS);
      continue;
    }

    let parsed: unknown = {};
    if (text !== "") {
      try {
        parsed = JSON.parse(text) as unknown;
      } catch {
        if (status >= 500) {
          setConnectionState("offline");
          throw new ApiError(status, RESTARTING_TEXT);
        }
        throw new ApiError(status, `Erro ${status}`);
      }
    }

    // A 502 to 504 that carries the service's own error text is a refusal of this one request (a voice
    // token the service cannot give now), not an outage: the service answered, so it is reachable.
    const ownError =
      typeof parsed === "object" && parsed !== null && typeof (parsed as Record<string, unknown>).error === "string";
    setConnectionState(isGatewayStatus(status) && !ownError ? "offline" : "online");

    if (status < 200 || status > 299) {
      if (status === 401 && heldToken && unauthorizedHandler) unauthorizedHandler();
      const error =
        typeof parsed === "object" && parsed !== null ? (parsed as Record<string, unknown>).error : undefined;
      throw new ApiError(status, typeof error === "string" && error !== "" ? error : `Erro ${status}`);
    }
    return (typeof parsed === "object" && parsed !== null ? parsed : {}) as T;
  }
}

/** Renews the held token; without one it does nothing. Failures are swallowed. */
export async function refreshToken(): Promise<void> {
  if (!currentToken()) return;
  try {
    const answer = await apiRequest("/auth/refresh", { method: "POST" });
    if (typeof answer.token === "string" && answer.token !== "") await saveToken(answer.token);
  } catch {
    // the current token stays until it is refused
  }
}

/** The message of an error for the user, or the fallback when it has none. */
export function errorText(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === "string" && error !== "") return error;
  return fallback;
}
