import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { realtime } from "../realtime/realtime";
import { apiRequest, setUnauthorizedHandler } from "../service/api";
import { resetConnectionForTests } from "../service/connection";
import { currentToken, saveToken } from "../service/token";
import { installFetch, json } from "../test/fakeFetch";
import { TOKEN_REFRESH_MS, onBeforeSignOut, restoreSignIn, signOut, startUserRecordWork } from "./session";
import { askConfirm, currentQuestion } from "../ui/ask";
import { onSignedInUser, setSignedInUser, signedInUser } from "./user";

const ANA = { id: "u-ana", username: "ana", display_name: "Ana" };

beforeEach(async () => {
  vi.useFakeTimers();
  resetConnectionForTests();
  setUnauthorizedHandler(null);
  setSignedInUser(null);
  await saveToken(null);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

async function settle(promise: Promise<unknown>) {
  let done = false;
  void promise.finally(() => (done = true));
  for (let i = 0; i < 500 && !done; i++) await vi.advanceTimersByTimeAsync(100);
}

describe("restoreSignIn", () => {
  it("a stored token and a good /auth/me sign the user in and cache the record", async () => {
    sessionStorage.setItem("secret:api-token", "tok");
    const fetch = installFetch([json(200, { user: ANA })]);
    await settle(restoreSignIn());
    expect(signedInUser()).toMatchObject(ANA);
    expect(JSON.parse(localStorage.getItem("mirevalta:me")!)).toMatchObject(ANA);
    expect(fetch.calls[0]!.headers.authorization).toBe("Bearer tok");
  });

  it("a 401 ends signed out with the token deleted", async () => {
    sessionStorage.setItem("secret:api-token", "old");
    localStorage.setItem("mirevalta:me", JSON.stringify(ANA));
    installFetch([json(401, { error: "expirou" })]);
    await settle(restoreSignIn());
    expect(signedInUser()).toBeNull();
    expect(currentToken()).toBeNull();
    expect(sessionStorage.getItem("secret:api-token")).toBeNull();
    expect(localStorage.getItem("mirevalta:me")).toBeNull();
  });

  it("no answer opens with the cached user and keeps the token", async () => {
    sessionStorage.setItem("secret:api-token", "tok");
    localStorage.setItem("mirevalta:me", JSON.stringify(ANA));
    installFetch(["fail", "fail"]);
    await settle(restoreSignIn());
    expect(signedInUser()).toMatchObject(ANA);
    expect(currentToken()).toBe("tok");
  });

  it("no token asks nothing; an unreadable cache counts as no user", async () => {
    const fetch = installFetch([]);
    localStorage.setItem("mirevalta:me", "{broken");
    await settle(restoreSignIn());
    expect(fetch.calls).toHaveLength(0);
    expect(signedInUser()).toBeNull();
  });
});

describe("while signed in", () => {
  it("renews the token at once and every 12 hours, until stopped", async () => {
    await saveToken("t0");
    const fetch = installFetch([json(200, { token: "t1" }), json(200, { token: "t2" }), json(200, { token: "t3" })]);
    const stop = startUserRecordWork();
    await vi.advanceTimersByTimeAsync(10);
    expect(currentToken()).toBe("t1");
    await vi.advanceTimersByTimeAsync(TOKEN_REFRESH_MS);
    expect(currentToken()).toBe("t2");
    expect(fetch.calls[1]!.headers.authorization).toBe("Bearer t1");
    stop();
    await vi.advanceTimersByTimeAsync(TOKEN_REFRESH_MS * 2);
    expect(fetch.calls).toHaveLength(2);
  });

  it("\"session.revoked\" re-reads /auth/me, whose 401 signs the user out, leaving the voice room first", async () => {
    sessionStorage.setItem("secret:api-token", "tok");
    installFetch([json(200, { user: ANA }), json(200, { token: "tok" }), json(401, { error: "revogada" })]);
    await settle(restoreSignIn());
    // What the voice room does when it is left: it still has the token and the realtime channel to say so.
    const left: unknown[] = [];
    const stopSpy = vi.spyOn(realtime, "stop");
    const off = onBeforeSignOut(async () => {
      left.push({ token: currentToken(), realtimeStopped: stopSpy.mock.calls.length > 0 });
    });
    const stop = startUserRecordWork();
    await vi.advanceTimersByTimeAsync(10);
    realtime.emit({ type: "session.revoked" });
    await vi.advanceTimersByTimeAsync(100);
    expect(signedInUser()).toBeNull();
    expect(sessionStorage.getItem("secret:api-token")).toBeNull();
    expect(left).toEqual([{ token: "tok", realtimeStopped: false }]);
    off();
    stop();
  });

  it("a question open when the service ends the sign-in is answered \"no\" and is not shown to the next user", async () => {
    sessionStorage.setItem("secret:api-token", "tok");
    installFetch([json(200, { user: ANA }), json(401, { error: "revogada" })]);
    await settle(restoreSignIn());
    const deleteForAll = askConfirm("Apagar esta mensagem para todos?");
    // A question raised while the sign-out runs (the screen is still there) goes as well.
    let late: Promise<boolean> | null = null;
    const off = onBeforeSignOut(async () => {
      late = askConfirm("Sair do squad?");
    });
    await settle(apiRequest("/auth/me").catch(() => undefined));
    off();
    expect(signedInUser()).toBeNull();
    expect(currentQuestion()).toBeNull();
    await expect(deleteForAll).resolves.toBe(false);
    await expect(late).resolves.toBe(false);
  });

  it("signOut stops the realtime channel, deletes the token and the cache, and tells listeners", async () => {
    await saveToken("tok");
    setSignedInUser(ANA);
    localStorage.setItem("mirevalta:me", JSON.stringify(ANA));
    const stopSpy = vi.spyOn(realtime, "stop");
    const seen: unknown[] = [];
    const off = onSignedInUser((u) => seen.push(u));
    await signOut();
    off();
    expect(stopSpy).toHaveBeenCalled();
    expect(seen).toEqual([null]);
    expect(sessionStorage.getItem("secret:api-token")).toBeNull();
    expect(localStorage.getItem("mirevalta:me")).toBeNull();
  });
});
