import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFetch, json, type Planned } from "../test/fakeFetch";
import { loginWithOAuth, type CancelFlag } from "./oauth";

const START = () => json(200, { authorizeUrl: "https://accounts.example/auth?x=1", state: "st 1", pollSecret: "p/s", expiresInSeconds: 300 });
const USER = { id: "u1", username: "ana" };

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(window, "open").mockReturnValue(null);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

/** Drives the sign-in to its end; answers the outcome and the seconds it took. */
async function run(plan: Planned[], cancel: CancelFlag = { cancelled: false }, maxSeconds = 1000) {
  const fetch = installFetch([START(), ...plan]);
  const start = Date.now();
  let outcome: { value?: unknown; error?: Error } | undefined;
  loginWithOAuth("google", cancel).then(
    (value) => (outcome = { value }),
    (error: Error) => (outcome = { error }),
  );
  for (let t = 0; t < maxSeconds * 2 && !outcome; t++) await vi.advanceTimersByTimeAsync(500);
  return { ...outcome, seconds: (Date.now() - start) / 1000, fetch };
}

// A 500 with JSON is not repeated inside the request: one answer per poll.
const failedPoll = (): Planned[] => [json(500, { error: "tentativa falhou" })];

describe("loginWithOAuth", () => {
  it("opens the provider outside and polls with the encoded state and secret until the token comes", async () => {
    const { value, fetch } = await run([json(200, { status: "pending" }), json(200, { status: "ok", token: "T", user: USER })]);
    expect(value).toEqual({ token: "T", user: USER });
    expect(window.open).toHaveBeenCalledWith("https://accounts.example/auth?x=1", "_blank", "noopener");
    expect(JSON.parse(fetch.calls[0]!.init.body as string)).toEqual({ mode: "login", purpose: "login" });
    expect(fetch.calls[1]!.url.endsWith("/auth/oauth/poll?state=st%201&secret=p%2Fs")).toBe(true);
  });

  it("nine failed polls in a row end with the last poll's text; eight and a success go on", async () => {
    const nine = await run(Array.from({ length: 9 }, failedPoll).flat());
    expect(nine.error?.message).toBe("tentativa falhou");
    const eight = await run([
      ...Array.from({ length: 8 }, failedPoll).flat(),
      json(200, { status: "ok", token: "T", user: USER }),
    ]);
    expect(eight.value).toEqual({ token: "T", user: USER });
  });

  it("a poll that gets no answer fails with the offline text after the ninth time", async () => {
    const { error } = await run(Array.from({ length: 18 }, () => "fail" as const) /* two attempts per GET */);
    expect(error?.message).toBe("Sem conexão com o servidor do Mirevalta. Tentando de novo…");
  });

  it("keeps polling 'pending' for expiresInSeconds + 60 s, then gives up", async () => {
    const pending: Planned = () => json(200, { status: "pending" });
    const { error, seconds } = await run(Array.from({ length: 400 }, () => pending));
    expect(error?.message).toBe("O acesso não foi confirmado a tempo. Tente de novo.");
    expect(seconds).toBeGreaterThanOrEqual(360);
    expect(seconds).toBeLessThan(362);
  });

  it.each([
    [{ status: "expired" }, "Este login expirou. Tente de novo."],
    [{ status: "error", error: "" }, "O provedor recusou o acesso."],
    [{ status: "error", error: "Conta bloqueada." }, "Conta bloqueada."],
    [{ status: "ok" }, "O servidor não devolveu a sessão."],
  ])("answer %j fails with %s", async (answer, text) => {
    const { error } = await run([json(200, answer)]);
    expect(error?.message).toBe(text);
  });

  it("a raised cancel flag ends the loop at its next wake-up", async () => {
    const cancel = { cancelled: false };
    const promise = run([json(200, { status: "pending" }), json(200, { status: "pending" })], cancel);
    await vi.advanceTimersByTimeAsync(2000);
    cancel.cancelled = true;
    const { error, fetch } = await promise;
    expect(error?.message).toBe("Login cancelado.");
    expect(fetch.calls.length).toBeLessThanOrEqual(3);
  });
});
