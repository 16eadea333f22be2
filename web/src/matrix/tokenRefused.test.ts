// @vitest-environment node
// The real SDK with its crypto module, started against a homeserver that refuses the access token the service
// handed out: the start must end (it waited for a first sync that never came) and ask the service once more.
import "fake-indexeddb/auto";
import "../test/nodeSdkEnv";
import { afterEach, describe, expect, it, vi } from "vitest";

const HOMESERVER = "http://127.0.0.1:9";
const sessions: string[] = [];
vi.mock("../service/api", async (original) => ({
  ...(await original<typeof import("../service/api")>()),
  apiRequest: async () => {
    const token = `token-${sessions.length + 1}`;
    sessions.push(token);
    return { homeserverUrl: HOMESERVER, accessToken: token, mxid: "@ana:hs", deviceId: "DEVA" };
  },
}));

const json = (status: number, body: unknown) =>
  new Response(JSON.stringify(body), { status, headers: { "content-type": "application/json" } });

// A homeserver that honours only `accepted`: every other token gets the refusal the protocol gives
// for a revoked or expired token.
function homeserver(accepted: string | null) {
  return async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = new URL(String(input instanceof Request ? input.url : input));
    const auth = new Headers(init?.headers).get("authorization") ?? "";
    if (url.pathname.endsWith("/versions")) return json(200, { versions: ["v1.11"] });
    if (auth !== `Bearer ${accepted}`) return json(401, { errcode: "M_UNKNOWN_TOKEN", error: "Invalid access token" });
    if (url.pathname.endsWith("/sync")) return json(200, { next_batch: "s1" });
    if (url.pathname.endsWith("/pushrules/")) return json(200, { global: {} });
    if (url.pathname.includes("/filter")) return json(200, { filter_id: "f1" });
    if (url.pathname.endsWith("/keys/upload")) return json(200, { one_time_key_counts: {} });
    if (url.pathname.includes("/room_keys/")) return json(404, { errcode: "M_NOT_FOUND", error: "No backup" });
    return json(200, {});
  };
}

afterEach(async () => {
  const session = await import("./session");
  await session.stopMatrixClient(true);
  sessions.length = 0;
  vi.unstubAllGlobals();
});

describe("a homeserver that refuses the token at the first sync", () => {
  it.each([
    ["the renewed session is honoured: messaging starts", "token-2", "started"],
    ["the renewed session is refused too: the start fails without waiting on", null, "failed"],
  ])("%s", async (_case, accepted, outcome) => {
    for (const level of ["log", "info", "debug", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
    vi.stubGlobal("fetch", vi.fn(homeserver(accepted)));
    const session = await import("./session");
    const start = session.ensureMatrixClient();
    if (outcome === "started") {
      const client = await start;
      expect(client.getAccessToken()).toBe("token-2");
    } else {
      const error = await start.then(() => null, (e: unknown) => e as Error);
      expect(error).toBeInstanceOf(Error);
      expect(error!.message).toBe("");
    }
    expect(sessions).toEqual(["token-1", "token-2"]);
  }, 30000);
});
