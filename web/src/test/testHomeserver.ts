// The real Synapse of the test service, for the tests that run the real SDK with its crypto module under Node,
// and the steps those tests all take with it: Ana and Bruno on it, their pages started with fresh modules and
// storage, and polling until the homeserver's answers have reached a page.
import { vi } from "vitest";
import type * as Session from "../matrix/session";
import { MemoryStorage } from "./nodeSdkEnv";

export type Login = { accessToken: string; deviceId: string; mxid: string };
/** What the service hands a page for messaging: a login on the homeserver at `homeserverUrl`. */
export type ServiceLogin = Login & { homeserverUrl: string };

export type Synapse = {
  url: string;
  ensureUser: (mxid: string, name: string) => Promise<string>;
  login: (mxid: string, deviceId: unknown) => Promise<Login>;
  createRoom: (creator: string, members: string[], options: { direct: boolean }) => Promise<string>;
  as: (mxid: string, method: string, path: string, body?: unknown) => Promise<Record<string, unknown>>;
  restart: (options: { whileDown: () => Promise<void> }) => Promise<void>;
  keyBackup: (mxid: string) => Promise<{ version: string; count: number } | null>;
  close: () => Promise<void>;
};

export type TestHomeserver = {
  hs: Synapse;
  matrixIdOf: (username: string) => string;
  anaId: string;
  brunoId: string;
  /** A fresh login of `username`'s, as the service's messaging sign-in hands it over. */
  serviceLogin: (username: string, deviceId: unknown) => Promise<ServiceLogin>;
};

/** Starts Synapse (the test service's module, outside the client's sources) with Ana and Bruno on it. */
export async function startHomeserverWithAnaAndBruno(): Promise<TestHomeserver> {
  const path = "../../e2e/service/synapse.mjs";
  const { startSynapse, matrixIdOf } = (await import(/* @vite-ignore */ path)) as {
    startSynapse: () => Promise<Synapse>;
    matrixIdOf: (username: string) => string;
  };
  const hs = await startSynapse();
  const [anaId, brunoId] = [await hs.ensureUser(matrixIdOf("ana"), "Ana"), await hs.ensureUser(matrixIdOf("bruno"), "Bruno")];
  const serviceLogin = async (username: string, deviceId: unknown) => ({ homeserverUrl: hs.url, ...(await hs.login(matrixIdOf(username), deviceId)) });
  return { hs, matrixIdOf, anaId, brunoId, serviceLogin };
}

/**
 * One person's page: fresh page storage (and local storage, where asked) and fresh instances of the modules
 * that `load` imports, with messaging started. Which person is the caller's to set for its sign-in first.
 */
export async function startPage<M extends { session: typeof Session }>(load: () => Promise<M>, { localStorage = false } = {}): Promise<M> {
  (globalThis as { sessionStorage?: unknown }).sessionStorage = new MemoryStorage();
  if (localStorage) (globalThis as { localStorage?: unknown }).localStorage = new MemoryStorage();
  vi.resetModules();
  const modules = await load();
  await modules.session.ensureMatrixClient();
  return modules;
}

/** Polls `probe` every 100 ms until it holds a value, for at most `ms`. */
export async function until<T>(what: string, probe: () => T | undefined | null | false | Promise<T | undefined | null | false>, ms = 60000): Promise<T> {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`esperando: ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** Messages are encrypted for the devices a page knows: waits until a device of `userId` has reached it. */
export async function untilDeviceKnown(session: typeof Session, userId: string, failure: string): Promise<void> {
  const deadline = Date.now() + 20000;
  for (;;) {
    const known = await session.getMatrixClient()!.getCrypto()!.getUserDeviceInfo([userId], true);
    if ((known.get(userId)?.size ?? 0) > 0) return;
    if (Date.now() > deadline) throw new Error(failure);
    await new Promise((r) => setTimeout(r, 200));
  }
}
