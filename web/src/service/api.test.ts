import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFetch, json, text } from "../test/fakeFetch";
import { ApiError, OFFLINE_TEXT, RESTARTING_TEXT, apiRequest, refreshToken, setUnauthorizedHandler } from "./api";
import { API_BASE } from "./config";
import { connectionState, resetConnectionForTests } from "./connection";
import { currentToken, saveToken } from "./token";

beforeEach(async () => {
  vi.useFakeTimers();
  resetConnectionForTests();
  setUnauthorizedHandler(null);
  await saveToken(null);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

/** Runs a request to its end under fake timers; answers the value or the error and when it settled. */
async function settle<T>(promise: Promise<T>): Promise<{ value?: T; error?: unknown; at: number }> {
  const start = Date.now();
  let outcome: { value?: T; error?: unknown } | undefined;
  promise.then(
    (value) => (outcome = { value }),
    (error: unknown) => (outcome = { error }),
  );
  for (let i = 0; i < 1000 && !outcome; i++) await vi.advanceTimersByTimeAsync(100);
  if (!outcome) throw new Error("request did not settle");
  return { ...outcome, at: Date.now() - start };
}

describe("apiRequest", () => {
  it("a GET with no answer twice fails after both time-outs and the pause, and goes offline", async () => {
    const fetch = installFetch(["hang", "hang"]);
    const { error, at } = await settle(apiRequest("/squads"));
    expect(error).toBeInstanceOf(ApiError);
    expect((error as ApiError).status).toBe(0);
    expect((error as ApiError).message).toBe(OFFLINE_TEXT);
    expect(fetch.calls).toHaveLength(2);
    expect(at).toBeGreaterThanOrEqual(41200);
    expect(at).toBeLessThan(41400);
    expect(connectionState()).toBe("offline");
  });

  it("a POST with no answer fails after its one attempt", async () => {
    const fetch = installFetch(["fail"]);
    const { error } = await settle(apiRequest("/auth/login", { method: "POST", body: {} }));
    expect((error as ApiError).status).toBe(0);
    expect(fetch.calls).toHaveLength(1);
  });

  it("a GET answered 503 then 200 succeeds and ends online", async () => {
    installFetch([json(503, { error: "down" }), json(200, { squads: [] })]);
    const { value } = await settle(apiRequest("/squads"));
    expect(value).toEqual({ squads: [] });
    expect(connectionState()).toBe("online");
  });

  it.each([
    ["500 with a JSON body stays online with the service's text", json(500, { error: "falhou" }), 500, "falhou", "online"],
    ["500 with an HTML body goes offline with the restart text", text(500, "<html>"), 500, RESTARTING_TEXT, "offline"],
    ["a 504 on the last attempt goes offline", json(504, {}), 504, "Erro 504", "offline"],
    ["a 503 with the service's own error text is a refusal, not an outage", json(503, { error: "Voz indisponível agora." }), 503, "Voz indisponível agora.", "online"],
    ["a 404 without JSON is 'Erro 404'", text(404, "not found"), 404, "Erro 404", "online"],
    ["an error field that is not a text is ignored", json(409, { error: { code: 1 } }), 409, "Erro 409", "online"],
  ])("%s", async (_name, response, status, message, state) => {
    installFetch([response, response.clone()]);
    const { error } = await settle(apiRequest("/x", { method: "POST" }));
    expect(error).toMatchObject({ status, message });
    expect(connectionState()).toBe(state);
  });

  it("a 204 with an empty body answers an empty object", async () => {
    installFetch([new Response(null, { status: 204 })]);
    await expect(settle(apiRequest("/notifications", { method: "DELETE" }))).resolves.toMatchObject({ value: {} });
  });

  it("sends the client header always, the JSON type only with a body, the bearer only with a token", async () => {
    const fetch = installFetch([json(200, {}), json(200, {})]);
    await settle(apiRequest("/health-ish"));
    await saveToken("tok-1");
    await settle(apiRequest("/auth/login", { method: "POST", body: { email: "a" } }));
    const [first, second] = fetch.calls;
    expect(first!.url).toBe(`${API_BASE}/health-ish`);
    expect(first!.headers).toEqual({ "x-mirevalta-client": "web" });
    expect(second!.headers).toEqual({
      "x-mirevalta-client": "web",
      "content-type": "application/json",
      authorization: "Bearer tok-1",
    });
    expect(second!.init.body).toBe('{"email":"a"}');
  });

  it("a 401 signs out only while a token is held", async () => {
    const handler = vi.fn();
    setUnauthorizedHandler(handler);
    installFetch([json(401, { error: "Sessão expirada." }), json(401, {})]);
    const signedOut = await settle(apiRequest("/auth/me", { method: "POST" }));
    expect(signedOut.error).toMatchObject({ status: 401, message: "Sessão expirada." });
    expect(handler).not.toHaveBeenCalled();
    await saveToken("tok");
    await settle(apiRequest("/auth/me", { method: "POST" }));
    expect(handler).toHaveBeenCalledTimes(1);
  });
});

describe("refreshToken", () => {
  it("keeps the new token, and does nothing without one", async () => {
    const fetch = installFetch([json(200, { token: "new" })]);
    await settle(refreshToken());
    expect(fetch.calls).toHaveLength(0);
    await saveToken("old");
    await settle(refreshToken());
    expect(fetch.calls[0]!.url).toBe(`${API_BASE}/auth/refresh`);
    expect(fetch.calls[0]!.headers.authorization).toBe("Bearer old");
    expect(currentToken()).toBe("new");
    expect(sessionStorage.getItem("secret:api-token")).toBe("new");
  });

  it("swallows failures and keeps the token", async () => {
    await saveToken("old");
    installFetch([json(500, { error: "x" })]);
    await expect(settle(refreshToken())).resolves.toMatchObject({ value: undefined });
    expect(currentToken()).toBe("old");
  });
});
