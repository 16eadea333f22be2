// @vitest-environment node
// What the SDK with its crypto module meets only on a real homeserver, on Synapse: what redactions leave in
// the list once the room is read anew, a scheduled message the homeserver keeps refusing, and an access
// token it no longer honours at the start.
import "fake-indexeddb/auto";
import { MemoryStorage } from "../test/nodeSdkEnv";
import { startHomeserverWithAnaAndBruno, startPage, until, type ServiceLogin, type Synapse, type TestHomeserver } from "../test/testHomeserver";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";

let issue: (username: string, deviceId: unknown) => Promise<ServiceLogin> | null = () => null;
vi.mock("../service/api", async (original) => ({
  ...(await original<typeof import("../service/api")>()),
  apiRequest: async (_path: string, options: { body?: { deviceId?: string } }) => issue(currentUser, options.body?.deviceId),
}));
let currentUser = "";

type Modules = {
  session: typeof import("../matrix/session");
  model: typeof import("./model");
  ops: typeof import("./operations");
  scheduled: typeof import("./scheduledSender");
  stores: typeof import("./stores");
};

let hs: Synapse;
let anaId = "";
let brunoId = "";
let serviceLogin: TestHomeserver["serviceLogin"];

beforeAll(async () => {
  for (const level of ["log", "info", "debug", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
  ({ hs, anaId, brunoId, serviceLogin } = await startHomeserverWithAnaAndBruno());
}, 120000);

afterAll(async () => {
  await hs?.close();
});

const issueLogins = () => {
  issue = serviceLogin;
};

/** One person's page: fresh modules and page storage, messaging started. */
function start(username: string): Promise<Modules> {
  currentUser = username;
  return startPage(
    async () => ({
      session: await import("../matrix/session"),
      model: await import("./model"),
      ops: await import("./operations"),
      scheduled: await import("./scheduledSender"),
      stores: await import("./stores"),
    }),
    { localStorage: true },
  );
}

const levelsPath = (roomId: string) => `/_matrix/client/v3/rooms/${encodeURIComponent(roomId)}/state/m.room.power_levels/`;

describe("on a real homeserver", () => {
  it("a reaction taken back leaves no row after the room is read anew; a deleted message does, whoever's mark it carries", async () => {
    issueLogins();
    const roomId = await hs.createRoom(anaId, [anaId, brunoId], { direct: true });
    const ana = await start("ana");
    const rows = (who: Modules) => who.model.buildMessageList(roomId);
    await ana.ops.sendText(roomId, "alvo");
    const target = await until("alvo", () => rows(ana).find((item) => item.body === "alvo" && item.id.startsWith("$")));
    await ana.ops.toggleReaction(roomId, target, "👍");
    const reacted = await until("a reação", () => rows(ana).find((item) => item.id === target.id && item.reactions.some((r) => r.mine)));
    await ana.ops.toggleReaction(roomId, reacted, "👍");
    await ana.ops.sendText(roomId, "apagada");
    const deleted = await until("apagada", () => rows(ana).find((item) => item.body === "apagada" && item.id.startsWith("$")));
    await ana.ops.deleteMessage(roomId, deleted);
    await ana.ops.sendText(roomId, "outra");
    const other = await until("outra", () => rows(ana).find((item) => item.body === "outra" && item.id.startsWith("$")));
    // The removal mark from someone other than the sender counts for nothing: Bruno (her equal in the chat)
    // takes her message away with it, and it reads as deleted.
    await hs.as(brunoId, "PUT", `/_matrix/client/v3/rooms/${encodeURIComponent(roomId)}/redact/${encodeURIComponent(other.id)}/m1`, {
      [ana.model.REMOVAL_KEY]: "reaction",
    });
    await until("outra apagada", () => rows(ana).find((item) => item.id === other.id && item.kind === "deleted"));
    await ana.session.stopMatrixClient(true);

    // Read anew on another sign-in: the homeserver hands each redacted event over as a bare encrypted one.
    const again = await start("ana");
    const seen = await until("a sala lida de novo", () => {
      const list = rows(again);
      return list.length >= 3 && list;
    });
    expect(seen.map((item) => `${item.id}:${item.kind === "deleted" ? "deleted" : "message"}`)).toEqual([
      `${target.id}:message`,
      `${deleted.id}:deleted`,
      `${other.id}:deleted`,
    ]);
    await again.session.stopMatrixClient(true);
  }, 180000);

  it("a scheduled message the homeserver keeps refusing leaves no refused copy and is given up after its attempts", async () => {
    issueLogins();
    const roomId = await hs.createRoom(anaId, [anaId, brunoId], { direct: true });
    const ana = await start("ana");
    const current = await hs.as(anaId, "GET", levelsPath(roomId));
    await hs.as(anaId, "PUT", levelsPath(roomId), { ...current, events_default: 50, users: { ...(current.users as object), [anaId]: 0 } });
    const client = ana.session.getMatrixClient()!;
    await until("Ana sem voz", () => client.getRoom(roomId)?.currentState.maySendMessage(anaId) === false, 30000);

    ana.stores.addScheduled(anaId, { chatId: "c", chatName: "Bruno", roomId, body: "bom dia", mentions: [], sendAt: Date.now() - 1 });
    const refusedCopies = () => client.getRoom(roomId)!.getPendingEvents().filter((event) => event.status === "not_sent").length;
    for (let attempt = 1; attempt <= 5; attempt++) {
      await ana.scheduled.sendDueScheduled(anaId);
      expect(refusedCopies()).toBe(0);
    }
    expect(ana.stores.loadScheduled(anaId)).toEqual([]);
    const held = await hs.as(brunoId, "GET", `/_matrix/client/v3/rooms/${encodeURIComponent(roomId)}/messages?dir=b&limit=20`);
    expect((held.chunk as { sender: string; type: string }[]).filter((e) => e.sender === anaId && e.type === "m.room.encrypted")).toEqual([]);
    await ana.session.stopMatrixClient(true);
  }, 180000);

  it.each([
    ["the renewed session is honoured: messaging starts on it", true],
    ["the renewed session is refused too: the start fails", false],
  ])("a token the homeserver no longer honours at the start: %s", async (_case, renewedWorks) => {
    // Tokens the homeserver once gave and then took back, as after a sign-out elsewhere.
    const revoked = async () => {
      const login = await hs.login(anaId, undefined);
      await fetch(`${hs.url}/_matrix/client/v3/logout`, { method: "POST", headers: { Authorization: `Bearer ${login.accessToken}` } });
      return { ...login, homeserverUrl: hs.url };
    };
    const handed: string[] = [];
    issue = async () => {
      const login = handed.length === 0 || !renewedWorks ? await revoked() : { ...(await hs.login(anaId, undefined)), homeserverUrl: hs.url };
      handed.push(login.accessToken);
      return login;
    };
    (globalThis as { sessionStorage?: unknown }).sessionStorage = new MemoryStorage();
    (globalThis as { localStorage?: unknown }).localStorage = new MemoryStorage();
    currentUser = "ana";
    vi.resetModules();
    const session = await import("../matrix/session");
    const started = await session.ensureMatrixClient().then(
      (client) => client,
      () => null,
    );
    expect(handed).toHaveLength(2);
    if (renewedWorks) {
      expect(started?.getAccessToken()).toBe(handed[1]);
      const whoami = await fetch(`${hs.url}/_matrix/client/v3/account/whoami`, { headers: { Authorization: `Bearer ${handed[1]}` } });
      expect(whoami.status).toBe(200);
    } else {
      expect(started).toBeNull();
    }
    await session.stopMatrixClient(true);
  }, 120000);
});
