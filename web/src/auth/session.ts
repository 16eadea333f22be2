// Signing in and out, restoring the sign-in at start, and the work that runs while a user is signed in.
import { stopMatrixClient } from "../matrix/session";
import { realtime } from "../realtime/realtime";
import { ApiError, apiRequest, refreshToken, setUnauthorizedHandler } from "../service/api";
import { loadToken, saveToken } from "../service/token";
import { cancelAllQuestions } from "../ui/ask";
import { cacheUser, cachedUser, forgetCachedUser, readUser, setSignedInUser, type User } from "./user";

export const TOKEN_REFRESH_MS = 43200000;

export interface SignIn {
  user: User;
  token: string;
}

function signInFrom(answer: Record<string, unknown>): SignIn {
  const user = readUser(answer.user);
  if (typeof answer.token !== "string" || answer.token === "" || !user) {
    throw new Error("O servidor não devolveu a sessão.");
  }
  return { user, token: answer.token };
}

export async function loginWithPassword(email: string, password: string): Promise<SignIn> {
  const answer = await apiRequest("/auth/login", { method: "POST", body: { email: email.trim(), password } });
  return signInFrom(answer);
}

/** Completes a sign-in of either kind: keep the token, then the user is signed in. */
export async function completeSignIn(signIn: SignIn): Promise<void> {
  await saveToken(signIn.token);
  setSignedInUser(signIn.user);
}

let signingOut: Promise<void> | null = null;

// Work that must end while the service token is still valid, whatever ended the sign-in (the user, or the
// service refusing or revoking the session): leaving the voice room deletes its stream record with the token.
const beforeSignOut = new Set<() => Promise<void>>();

/** Runs `step` at every sign-out, before the token is cleared; answers the unsubscribe operation. */
export function onBeforeSignOut(step: () => Promise<void>): () => void {
  beforeSignOut.add(step);
  return () => {
    beforeSignOut.delete(step);
  };
}

/** Ends the sign-in on this device. No service endpoint is called. */
export function signOut(): Promise<void> {
  if (signingOut) return signingOut;
  signingOut = (async () => {
    // A question left open belongs to the session that ends: its "Confirmar" would act for the next one. The
    // screen stays until the user is gone, so a question asked meanwhile goes at the end too.
    cancelAllQuestions();
    for (const step of [...beforeSignOut]) await step().catch(() => undefined);
    realtime.stop();
    await stopMatrixClient(true).catch(() => undefined);
    await saveToken(null);
    setSignedInUser(null);
    forgetCachedUser();
    cancelAllQuestions();
  })().finally(() => {
    signingOut = null;
  });
  return signingOut;
}

/** Run once when the page starts; answers when the start is over. */
export async function restoreSignIn(): Promise<void> {
  setUnauthorizedHandler(() => void signOut());
  const token = await loadToken();
  if (!token) return;
  try {
    const answer = await apiRequest("/auth/me");
    const user = readUser(answer.user);
    if (user) {
      cacheUser(user);
      setSignedInUser(user);
    }
  } catch (error) {
    if (error instanceof ApiError && error.status === 401) {
      await saveToken(null);
      return;
    }
    const cached = cachedUser();
    if (cached) setSignedInUser(cached);
  }
}

/**
 * Work tied to one user record: renew the token now and every 12 hours, and re-check the sign-in when the
 * service says it was revoked. Answers the stop operation.
 */
export function startUserRecordWork(): () => void {
  void refreshToken();
  const timer = setInterval(() => void refreshToken(), TOKEN_REFRESH_MS);
  const unsubscribe = realtime.subscribe((message) => {
    if (message.type === "session.revoked") apiRequest("/auth/me").catch(() => {});
  });
  return () => {
    clearInterval(timer);
    unsubscribe();
  };
}
