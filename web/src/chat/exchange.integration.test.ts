// @vitest-environment node
// Two real Matrix clients (the SDK with its crypto module) against a real Synapse that the test starts,
// each through its own instance of the session module, exchanging end-to-end encrypted messages.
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
  media: typeof import("./media");
  stores: typeof import("./stores");
  scheduled: typeof import("./scheduledSender");
};

const loadModules = async (): Promise<Modules> => ({
  session: await import("../matrix/session"),
  model: await import("./model"),
  ops: await import("./operations"),
  media: await import("./media"),
  stores: await import("./stores"),
  scheduled: await import("./scheduledSender"),
});

let synapse: Synapse | null = null;

afterAll(async () => {
  await synapse?.close();
});

describe("two clients", () => {
  it("exchange encrypted messages, edits, reactions, replies, expiry and an attachment", async () => {
    // The SDK narrates every request; keep the test run readable.
    for (const level of ["log", "info", "debug", "warn"] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
    const { hs, anaId, brunoId, serviceLogin } = await startHomeserverWithAnaAndBruno();
    synapse = hs;
    issue = serviceLogin;
    const roomId = await hs.createRoom(anaId, [anaId, brunoId], { direct: true });

    const start = (username: string) => {
      currentUser = username;
      return startPage(loadModules);
    };
    const ana = await start("ana");
    const bruno = await start("bruno");

    // Ana encrypts for the devices she knows: wait until Bruno's device has reached her.
    await untilDeviceKnown(ana.session, brunoId, "Ana não viu o aparelho do Bruno");

    const seen = (who: Modules, predicate: (item: import("./model").ChatItem) => boolean) =>
      until("mensagem", () => who.model.buildMessageList(roomId).find(predicate), 20000);

    // A text message, decrypted on the other side.
    const first = await ana.ops.sendText(roomId, "olá **Bruno**");
    const got = await seen(bruno, (item) => item.id === first && item.body === "olá **Bruno**");
    expect(got.kind).toBe("text");

    // A reply and a reaction from Bruno, an edit from Ana.
    await bruno.ops.sendText(roomId, "oi!", { replyTo: got });
    await bruno.ops.toggleReaction(roomId, got, "👍");
    const onAna = await seen(ana, (item) => item.id === first && item.reactions.length === 1);
    expect(onAna.reactions[0]).toMatchObject({ key: "👍", count: 1 });
    const reply = await seen(ana, (item) => item.replyTo?.eventId === first);
    expect(reply.body).toBe("oi!");
    await ana.ops.editMessage(roomId, onAna, "olá de novo");
    await seen(bruno, (item) => item.id === first && item.edited === true && item.body === "olá de novo");

    // An expiring message disappears for the reader once its time has passed.
    // (Long enough to arrive through a homeserver on a loaded machine before it expires.)
    const expiring = await ana.ops.sendText(roomId, "some logo", { expiresInSeconds: 8 });
    const shown = await seen(bruno, (item) => item.id === expiring);
    await new Promise((r) => setTimeout(r, Math.max(0, (shown.expiresAt ?? 0) - Date.now()) + 200));
    expect(bruno.model.buildMessageList(roomId).some((item) => item.id === expiring)).toBe(false);

    // An encrypted image round-trips byte for byte.
    const bytes = new Uint8Array(3000).map((_, i) => (i * 7) % 256);
    const image = new Blob([bytes], { type: "image/png" });
    await ana.ops.sendAttachment(roomId, image, "foto.png");
    const photo = await seen(bruno, (item) => item.kind === "image");
    expect(photo.media?.file?.v).toBe("v2");
    expect(photo.media?.url).toBeNull();
    const downloaded = await bruno.media.downloadMedia(photo.media!.file!.url);
    const plain = await bruno.media.decryptAttachment(photo.media!.file!, downloaded);
    expect(plain).toEqual(bytes);

    // A scheduled message leaves on time, not before.
    const sendAt = Date.now() + 1000;
    ana.stores.addScheduled("u-ana", { chatId: "c", chatName: "Bruno", roomId, body: "agendada", mentions: [], sendAt });
    await ana.scheduled.sendDueScheduled("u-ana");
    expect(ana.stores.loadScheduled("u-ana")).toHaveLength(1);
    await new Promise((r) => setTimeout(r, Math.max(0, sendAt - Date.now()) + 50));
    await ana.scheduled.sendDueScheduled("u-ana");
    expect(ana.stores.loadScheduled("u-ana")).toHaveLength(0);
    const scheduled = await seen(bruno, (item) => item.body === "agendada");
    expect(scheduled.ts).toBeGreaterThanOrEqual(sendAt);

    await ana.session.stopMatrixClient();
    await bruno.session.stopMatrixClient();
  }, 90000);
});
