import { encodeRecoveryKey } from "matrix-js-sdk/lib/crypto-api/recovery-key.js";
import { describe, expect, it, vi } from "vitest";
import {
  BACKUP_EXISTS,
  INVALID_KEY,
  NO_BACKUP,
  WRONG_KEY,
  backupStatus,
  createBackup,
  groupedKey,
  restoreBackup,
  type BackupCrypto,
} from "./keyBackup";

const key = (fill: number) => new Uint8Array(32).fill(fill);
const SERVER_KEY = key(7);
const OTHER_KEY = key(9);

/** A crypto API holding one server backup (or none) opened by SERVER_KEY, and a cache of one key. */
function fakeCrypto(opts: { server: boolean; cached?: Uint8Array | null; active?: string | null }) {
  let cached: Uint8Array | null = opts.cached ?? null;
  let server = opts.server;
  const info = () =>
    server ? { version: "3", algorithm: "m.megolm_backup.v1.curve25519-aes-sha2", auth_data: { public_key: "x" }, count: 2, etag: "1" } : null;
  const crypto = {
    getKeyBackupInfo: vi.fn(async () => info()),
    getActiveSessionBackupVersion: vi.fn(async () => opts.active ?? null),
    getSessionBackupPrivateKey: vi.fn(async () => cached),
    resetKeyBackup: vi.fn(async () => {
      server = true;
      cached = SERVER_KEY;
    }),
    storeSessionBackupPrivateKey: vi.fn(async (k: Uint8Array) => {
      cached = k;
    }),
    isKeyBackupTrusted: vi.fn(async () => ({
      trusted: false,
      matchesDecryptionKey: cached !== null && cached.every((b, i) => b === SERVER_KEY[i]),
    })),
    checkKeyBackupAndEnable: vi.fn(async () => null),
    restoreKeyBackup: vi.fn(async (o?: { progressCallback?: (p: unknown) => void }) => {
      o?.progressCallback?.({ stage: "fetch" });
      o?.progressCallback?.({ stage: "load_keys", successes: 1, failures: 1, total: 2 });
      return { imported: 1, total: 2 };
    }),
  };
  return { crypto, typed: crypto as unknown as BackupCrypto, cachedNow: () => cached };
}

describe("status", () => {
  it.each([
    { server: false, active: null, cached: null, want: { serverVersion: null, activeHere: false, hasKey: false } },
    { server: true, active: null, cached: null, want: { serverVersion: "3", activeHere: false, hasKey: false } },
    { server: true, active: "3", cached: SERVER_KEY, want: { serverVersion: "3", activeHere: true, hasKey: true } },
    // This device still uploads to an older version: the server's backup is not active here.
    { server: true, active: "2", cached: OTHER_KEY, want: { serverVersion: "3", activeHere: false, hasKey: true } },
  ])("server $server, active $active", async ({ server, active, cached, want }) => {
    expect(await backupStatus(fakeCrypto({ server, active, cached }).typed)).toEqual(want);
  });
});

describe("creating", () => {
  it("makes a new backup when there is none and answers its recovery key", async () => {
    const { crypto, typed } = fakeCrypto({ server: false });
    const text = await createBackup(typed);
    expect(crypto.resetKeyBackup).toHaveBeenCalledOnce();
    expect(text).toBe(encodeRecoveryKey(SERVER_KEY));
  });

  it("refuses when the account already has a backup and leaves it alone", async () => {
    const { crypto, typed } = fakeCrypto({ server: true });
    await expect(createBackup(typed)).rejects.toThrow(BACKUP_EXISTS);
    expect(crypto.resetKeyBackup).not.toHaveBeenCalled();
  });
});

describe("restoring", () => {
  const right = encodeRecoveryKey(SERVER_KEY)!;
  const other = encodeRecoveryKey(OTHER_KEY)!;

  it("fails without a backup on the server", async () => {
    await expect(restoreBackup(right, undefined, fakeCrypto({ server: false }).typed)).rejects.toThrow(NO_BACKUP);
  });

  it.each([
    ["a changed character", right.slice(0, 10) + (right[10] === "a" ? "b" : "a") + right.slice(11)],
    ["a character outside the alphabet", "0" + right.slice(1)],
    ["a missing character", right.slice(0, -1)],
  ])("refuses a key with %s before touching the cache", async (_what, text) => {
    const { crypto, typed } = fakeCrypto({ server: true, cached: OTHER_KEY });
    await expect(restoreBackup(text, undefined, typed)).rejects.toThrow(INVALID_KEY);
    expect(crypto.storeSessionBackupPrivateKey).not.toHaveBeenCalled();
  });

  it("refuses a well-formed key of another backup and puts the earlier cached key back", async () => {
    const earlier = key(5);
    const fake = fakeCrypto({ server: true, cached: earlier, active: "2" });
    await expect(restoreBackup(other, undefined, fake.typed)).rejects.toThrow(WRONG_KEY);
    expect(fake.cachedNow()).toBe(earlier);
    expect(fake.crypto.storeSessionBackupPrivateKey).toHaveBeenLastCalledWith(earlier, "2");
    expect(fake.crypto.restoreKeyBackup).not.toHaveBeenCalled();
  });

  it("takes the key as shown, in groups with spaces, enables the backup and reports the keys", async () => {
    const fake = fakeCrypto({ server: true });
    const progress = vi.fn();
    const result = await restoreBackup(`  ${groupedKey(right)}\n`, progress, fake.typed);
    expect(result).toEqual({ imported: 1, total: 2 });
    expect(fake.crypto.storeSessionBackupPrivateKey).toHaveBeenCalledWith(SERVER_KEY, "3");
    expect(fake.crypto.checkKeyBackupAndEnable).toHaveBeenCalled();
    expect(progress.mock.calls).toEqual([[2, 2]]);
  });
});

it("groups a key in fours whatever white space it came with", () => {
  expect(groupedKey(" EsTc 12 34abcdEF\tgh ")).toBe("EsTc 1234 abcd EFgh");
});
