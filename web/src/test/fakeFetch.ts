// A scripted fetch for unit tests: each call takes the next planned answer. An answer is a Response to give,
// "hang" for no answer until the request is aborted, or "fail" for a network failure.
import { vi } from "vitest";

export type Planned = Response | "hang" | "fail" | ((url: string, init: RequestInit) => Response | "hang" | "fail");

export interface Call {
  url: string;
  init: RequestInit;
  headers: Record<string, string>;
}

export function json(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });
}

export function text(status: number, body: string, type = "text/html"): Response {
  return new Response(body, { status, headers: { "Content-Type": type } });
}

export function installFetch(plan: Planned[] = []) {
  const calls: Call[] = [];
  const queue = [...plan];
  const fetchMock = vi.fn((input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
    const headers: Record<string, string> = {};
    for (const [key, value] of Object.entries((init.headers ?? {}) as Record<string, string>)) headers[key.toLowerCase()] = value;
    calls.push({ url, init, headers });
    let next = queue.shift() ?? "fail";
    if (typeof next === "function") next = next(url, init);
    if (next === "fail") return Promise.reject(new TypeError("Failed to fetch"));
    if (next === "hang") {
      return new Promise<Response>((_, reject) => {
        init.signal?.addEventListener("abort", () => reject(new DOMException("Aborted", "AbortError")));
      });
    }
    return Promise.resolve(next);
  });
  vi.stubGlobal("fetch", fetchMock);
  return {
    calls,
    plan: (...more: Planned[]) => queue.push(...more),
  };
}
