// @vitest-environment node
// The key backup between two devices of one account, with the real SDK and its crypto module against a real
// Synapse that the test starts: Ana's first device makes the backup, a device she signs in on later restores it
// with the recovery key and reads a message sent before it existed; a recovery key of another backup is refused.
import "fake-indexeddb/auto";
import { startHomeserverWithAnaAndBruno, startPage, until, type Synapse } from "../test/testHomeserver";
import { encodeRecoveryKey } from "matrix-js-sdk/lib/crypto-api/recovery-key.js";
import { afterAll, expect, it, vi } from "vitest";

let issue: (username: string, deviceId: unknown) => unknown = () => null;
let currentUser = "";
vi.mock("../service/api", async (original) => ({
  ...(await original<typeof import("../service/api")>()),
  apiRequest: async (_path: string, options: { body?: { deviceId?: string } }) => issue(currentUser, options.body?.deviceId),
}));

type Modules = {
  session: typeof import("../matrix/session");
  model: typeof import("../chat/model");
  ops: typeof import("../chat/operations");
  backup: typeof import("./keyBackup");
};

let synapse: Synapse | null = null;
afterAll(async () => {
  await synapse?.close();
});

it("a backup made on one device opens an older message on a device added later", async () => {
  for (const level of ["log", "info", "debug", "warn"] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
  const { hs, anaId, brunoId, serviceLogin } = await startHomeserverWithAnaAndBruno();
  synapse = hs;
  const roomId = await hs.createRoom(anaId, [anaId, brunoId], { direct: true });
  issue = serviceLogin;

  const start = (username: string): Promise<Modules> => {
    currentUser = username;
    return startPage(async () => ({
      session: await import("../matrix/session"),
      model: await import("../chat/model"),
      ops: await import("../chat/operations"),
      backup: await import("./keyBackup"),
    }));
  };

  const first = await start("ana");
  const sent = await first.ops.sendText(roomId, "a senha do servidor é pão de queijo");
  expect(await first.backup.backupStatus()).toEqual({ serverVersion: null, activeHere: false, hasKey: false });
  const recoveryKey = await first.backup.createBackup();
  expect(await first.backup.backupStatus()).toEqual({ serverVersion: expect.any(String), activeHere: true, hasKey: true });
  expect(await first.backup.currentRecoveryKey()).toBe(recoveryKey);
  // A second backup would wipe this one: refused.
  await expect(first.backup.createBackup()).rejects.toThrow(first.backup.BACKUP_EXISTS);
  await until("a chave da conversa no backup", async () => ((await hs.keyBackup(anaId))?.count ?? 0) > 0, 20000);

  const second = await start("ana");
  const reading = () => second.model.buildMessageList(roomId).find((item) => item.id === sent);
  await until("a mensagem antiga na linha do tempo", reading, 20000);
  expect(reading()?.body).not.toBe("a senha do servidor é pão de queijo");
  expect(await second.backup.backupStatus()).toMatchObject({ activeHere: false, hasKey: false });

  const otherKey = encodeRecoveryKey(new Uint8Array(32).fill(3))!;
  await expect(second.backup.restoreBackup(otherKey)).rejects.toThrow(second.backup.WRONG_KEY);
  expect(await second.backup.backupStatus()).toMatchObject({ activeHere: false });

  const progress: Array<[number, number]> = [];
  const result = await second.backup.restoreBackup(recoveryKey, (done, total) => progress.push([done, total]));
  expect(result.imported).toBeGreaterThan(0);
  expect(progress.at(-1)).toEqual([result.total, result.total]);
  await until("a mensagem antiga decifrada", () => reading()?.body === "a senha do servidor é pão de queijo", 20000);
  expect(await second.backup.backupStatus()).toMatchObject({ activeHere: true, hasKey: true });

  await first.session.stopMatrixClient();
  await second.session.stopMatrixClient();
}, 60000);
