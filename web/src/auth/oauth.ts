// Sign-in through an outside identity provider: its consent page opens in the system browser and the client
// polls the service until the sign-in is confirmed.
import { apiRequest, errorText } from "../service/api";
import { sleep } from "../service/http";
import { openExternal } from "../shell/bridge";
import { focusMainWindow } from "../shell/facilities";
import { readUser } from "./user";
import type { SignIn } from "./session";

export type Provider = "google" | "discord";

export interface CancelFlag {
  cancelled: boolean;
}

const POLL_PAUSE_MS = 1500;
const MAX_FAILED_POLLS = 8;

export async function loginWithOAuth(provider: Provider, cancel: CancelFlag): Promise<SignIn> {
  const start = await apiRequest(`/auth/oauth/${provider}/start`, {
    method: "POST",
    body: { mode: "login", purpose: "login" },
  });
  const authorizeUrl = typeof start.authorizeUrl === "string" ? start.authorizeUrl : "";
  const state = typeof start.state === "string" ? start.state : "";
  const pollSecret = typeof start.pollSecret === "string" ? start.pollSecret : "";
  const expiresIn = typeof start.expiresInSeconds === "number" ? start.expiresInSeconds : 0;
  await openExternal(authorizeUrl);

  const deadline = Date.now() + (expiresIn + 60) * 1000;
  const pollPath = `/auth/oauth/poll?state=${encodeURIComponent(state)}&secret=${encodeURIComponent(pollSecret)}`;
  let failures = 0;

  for (;;) {
    await sleep(POLL_PAUSE_MS);
    if (cancel.cancelled) throw new Error("Login cancelado.");
    let poll: Record<string, unknown>;
    try {
      poll = await apiRequest(pollPath);
    } catch (error) {
      failures += 1;
      if (failures > MAX_FAILED_POLLS || Date.now() > deadline) {
        throw new Error(errorText(error, "Falha de conexão durante o login."));
      }
      continue;
    }
    failures = 0;
    const status = poll.status;
    if (status === "pending") {
      if (Date.now() > deadline) throw new Error("O acesso não foi confirmado a tempo. Tente de novo.");
      continue;
    }
    if (status === "expired") throw new Error("Este login expirou. Tente de novo.");
    if (status === "error") {
      const text = typeof poll.error === "string" && poll.error !== "" ? poll.error : "O provedor recusou o acesso.";
      throw new Error(text);
    }
    const user = readUser(poll.user);
    if (typeof poll.token !== "string" || poll.token === "" || !user) {
      throw new Error("O servidor não devolveu a sessão.");
    }
    await focusMainWindow();
    return { user, token: poll.token };
  }
}
