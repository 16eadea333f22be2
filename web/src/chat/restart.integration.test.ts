// @vitest-environment node
// Two real Matrix clients (the SDK with its crypto module) against a real Synapse that the test restarts
// while both type: what it could not take goes out on its own once it is back, each message once, and both
// sides show the conversation in the homeserver's order; what it refuses for good waits for the user.
import "fake-indexeddb/auto";
import { startHomeserverWithAnaAndBruno, startPage, until, untilDeviceKnown, type Synapse } from "../test/testHomeserver";
import { afterAll, describe, expect, it, vi } from "vitest";

let issue: (username: string, deviceId: unknown) => unknown = () => null;
vi.mock("../service/api", async (original) => ({
  ...(await original<typeof import("../service/api")>()),
  apiRequest: async (_path: string, options: { body?: { deviceId?: string } }) => issue(currentUser, options.body?.deviceId),
}));
let currentUser = "";

type Modules = {
  session: typeof import("../matrix/session");
  model: typeof import("./model");
  ops: typeof import("./operations");
};

let synapse: Synapse | null = null;

afterAll(async () => {
  await synapse?.close();
});

describe("a homeserver restart while both type", () => {
  it("delivers every message once, on its own, in the homeserver's order on both sides", async () => {
    for (const level of ["log", "info", "debug", "warn", "error"] as const) {
      vi.spyOn(console, level).mockImplementation(() => undefined);
    }
    const { hs, anaId, brunoId, serviceLogin } = await startHomeserverWithAnaAndBruno();
    synapse = hs;
    issue = serviceLogin;
    const roomId = await hs.createRoom(anaId, [anaId, brunoId], { direct: true });

    const start = (username: string): Promise<Modules> => {
      currentUser = username;
      return startPage(async () => ({
        session: await import("../matrix/session"),
        model: await import("./model"),
        ops: await import("./operations"),
      }));
    };
    const ana = await start("ana");
    const bruno = await start("bruno");
    const sides = { ana, bruno };
    for (const [me, other] of [[ana, brunoId], [bruno, anaId]] as const) {
      await untilDeviceKnown(me.session, other, "um lado não viu o aparelho do outro");
    }

    const list = (who: Modules) => who.model.buildMessageList(roomId);
    const bodies = (who: Modules) => list(who).map((item) => item.body);
    // Both have a message key of the other before the homeserver goes away: the sends then need no key talk.
    await ana.ops.sendText(roomId, "antes A");
    await bruno.ops.sendText(roomId, "antes B");
    for (const who of Object.values(sides)) await until("as primeiras", () => bodies(who).includes("antes A") && bodies(who).includes("antes B"), 30000);

    const typed = { ana: ["A1", "A2", "A3"], bruno: ["B1", "B2"] };
    const refused: unknown[] = [];
    await hs.restart({
      whileDown: async () => {
        for (const [name, texts] of Object.entries(typed)) {
          for (const text of texts) await sides[name as keyof typeof sides].ops.sendText(roomId, text).catch((e: unknown) => refused.push(e));
        }
      },
    });
    expect(refused).toHaveLength(5);
    expect(refused.every((e) => e instanceof ana.session.UnsentMessageError || e instanceof bruno.session.UnsentMessageError)).toBe(true);

    // Nobody presses "Reenviar": each side sends again by itself once the homeserver answers.
    const all = [...typed.ana, ...typed.bruno];
    const delivered = (who: Modules) => {
      const items = list(who).filter((item) => all.includes(item.body));
      return items.length === all.length && items.every((item) => item.sendState === undefined && item.id.startsWith("$")) && items;
    };
    const onAna = await until("as mensagens de Ana e Bruno entregues, vistas por Ana", () => delivered(ana));
    const onBruno = await until("as mensagens de Ana e Bruno entregues, vistas por Bruno", () => delivered(bruno));

    // Each once on the homeserver, and its order is the one both sides show.
    const held = await hs.as(brunoId, "GET", `/_matrix/client/v3/rooms/${encodeURIComponent(roomId)}/messages?dir=b&limit=50`);
    const chunk = (held.chunk as { event_id: string; type: string }[]).filter((e) => e.type === "m.room.encrypted").reverse();
    const ids = new Set(onAna.map((item) => item.id));
    const serverOrder = chunk.map((e) => e.event_id).filter((id) => ids.has(id));
    expect(serverOrder).toHaveLength(all.length);
    const afterFirst = chunk.slice(chunk.findIndex((e) => ids.has(e.event_id)));
    expect(afterFirst).toHaveLength(all.length);
    expect(onAna.map((item) => item.id)).toEqual(serverOrder);
    expect(onBruno.map((item) => item.id)).toEqual(serverOrder);
    // Each sender's own messages keep the order they were typed in.
    expect(onAna.map((item) => item.body).filter((b) => b.startsWith("A"))).toEqual(typed.ana);
    expect(onAna.map((item) => item.body).filter((b) => b.startsWith("B"))).toEqual(typed.bruno);

    // A message the homeserver refuses for good (Ana may not write for a moment) is not sent again on its own;
    // the next one goes once she may, and the refused one stays for her to discard.
    const levels = `/_matrix/client/v3/rooms/${encodeURIComponent(roomId)}/state/m.room.power_levels/`;
    const current = await hs.as(anaId, "GET", levels);
    await hs.as(anaId, "PUT", levels, { ...current, events_default: 50, users: { ...(current.users as object), [anaId]: 0 } });
    const lowered = await hs.as(brunoId, "GET", levels);
    await until("Ana sem voz", () => ana.session.getMatrixClient()!.getRoom(roomId)?.currentState.maySendMessage(anaId) === false, 30000);
    await expect(ana.ops.sendText(roomId, "recusada")).rejects.toBeInstanceOf(ana.session.UnsentMessageError);
    await hs.as(brunoId, "PUT", levels, { ...lowered, users: { ...(lowered.users as object), [anaId]: 100 } });
    await until("Ana com voz", () => ana.session.getMatrixClient()!.getRoom(roomId)?.currentState.maySendMessage(anaId) === true, 30000);
    await ana.ops.sendText(roomId, "depois").catch(() => undefined);
    await until("a seguinte entregue", () => bodies(bruno).includes("depois"));
    const refusedRow = list(ana).find((item) => item.body === "recusada");
    expect(refusedRow?.sendState).toBe("failed");
    expect(bodies(bruno)).not.toContain("recusada");
    ana.session.discardUnsent(roomId, refusedRow!.id);
    expect(bodies(ana)).not.toContain("recusada");
    expect(bodies(bruno).filter((b) => b === "depois")).toHaveLength(1);

    await ana.session.stopMatrixClient();
    await bruno.session.stopMatrixClient();
  }, 180000);
});
