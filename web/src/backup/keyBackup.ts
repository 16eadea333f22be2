// The account's server-side backup of message keys, through the crypto API of the running Matrix client. The
// backup key never leaves this device except as the recovery key shown to its owner.
import type { CryptoApi } from "matrix-js-sdk/lib/crypto-api/index.js";
import { getMatrixClient } from "../matrix/session";

export const NOT_CONNECTED = "A mensageria segura ainda está conectando.";
export const BACKUP_EXISTS = "Já existe um backup nesta conta: use a chave de recuperação para ativar neste PC.";
export const NO_RECOVERY_KEY = "Não foi possível gerar a chave de recuperação.";
export const NO_BACKUP = "Ainda não existe backup nesta conta.";
export const INVALID_KEY = "Chave de recuperação inválida. Confira as letras e números.";
export const WRONG_KEY = "Essa chave não é a deste backup.";

export interface BackupStatus {
  serverVersion: string | null;
  activeHere: boolean;
  hasKey: boolean;
}

export type BackupCrypto = Pick<
  CryptoApi,
  | "getKeyBackupInfo"
  | "getActiveSessionBackupVersion"
  | "getSessionBackupPrivateKey"
  | "resetKeyBackup"
  | "storeSessionBackupPrivateKey"
  | "isKeyBackupTrusted"
  | "checkKeyBackupAndEnable"
  | "restoreKeyBackup"
>;

export type RestoreProgress = (done: number, total: number) => void;

function runningCrypto(): BackupCrypto {
  const crypto = getMatrixClient()?.getCrypto();
  if (!crypto) throw new Error(NOT_CONNECTED);
  return crypto;
}

// The recovery-key encoding is only needed by this panel, so it is fetched on first use.
function recoveryCodec() {
  return import("matrix-js-sdk/lib/crypto-api/recovery-key.js");
}

/** The text a recovery key is typed as, without any white space. */
export function compactKey(text: string): string {
  return text.replace(/\s+/g, "");
}

/** For the screen: the compact key with a space after every fourth character. */
export function groupedKey(text: string): string {
  return (compactKey(text).match(/.{1,4}/g) ?? []).join(" ");
}

export async function backupStatus(crypto: BackupCrypto = runningCrypto()): Promise<BackupStatus> {
  const [info, active, key] = await Promise.all([
    crypto.getKeyBackupInfo(),
    crypto.getActiveSessionBackupVersion(),
    crypto.getSessionBackupPrivateKey(),
  ]);
  const serverVersion = info?.version ?? null;
  return { serverVersion, activeHere: active !== null && active === serverVersion, hasKey: key !== null };
}

async function encodeCached(crypto: BackupCrypto): Promise<string | null> {
  const key = await crypto.getSessionBackupPrivateKey();
  if (!key) return null;
  const { encodeRecoveryKey } = await recoveryCodec();
  return encodeRecoveryKey(key) || null;
}

export async function createBackup(crypto: BackupCrypto = runningCrypto()): Promise<string> {
  // Creating a backup on the SDK removes every backup on the server first: an account that already has one
  // would lose the keys only its recovery key opens.
  const info = await crypto.getKeyBackupInfo();
  if (info?.version) throw new Error(BACKUP_EXISTS);
  await crypto.resetKeyBackup();
  const text = await encodeCached(crypto);
  if (!text) throw new Error(NO_RECOVERY_KEY);
  return text;
}

export async function restoreBackup(
  recoveryKey: string,
  onProgress: RestoreProgress = () => {},
  crypto: BackupCrypto = runningCrypto(),
): Promise<{ imported: number; total: number }> {
  const info = await crypto.getKeyBackupInfo();
  const version = info?.version;
  if (!info || !version) throw new Error(NO_BACKUP);
  const { decodeRecoveryKey } = await recoveryCodec();
  let key: Uint8Array;
  try {
    key = decodeRecoveryKey(compactKey(recoveryKey.trim()));
  } catch {
    throw new Error(INVALID_KEY);
  }
  const [previousKey, previousVersion] = await Promise.all([
    crypto.getSessionBackupPrivateKey(),
    crypto.getActiveSessionBackupVersion(),
  ]);
  await crypto.storeSessionBackupPrivateKey(key, version);
  const trust = await crypto.isKeyBackupTrusted(info);
  if (!trust.matchesDecryptionKey) {
    if (previousKey) await crypto.storeSessionBackupPrivateKey(previousKey, previousVersion ?? version);
    throw new Error(WRONG_KEY);
  }
  await crypto.checkKeyBackupAndEnable();
  const result = await crypto.restoreKeyBackup({
    progressCallback: (progress) => {
      if (String(progress.stage) !== "load_keys" || !("successes" in progress)) return;
      onProgress(progress.successes + progress.failures, progress.total);
    },
  });
  return { imported: result.imported, total: result.total };
}

export async function currentRecoveryKey(crypto: BackupCrypto = runningCrypto()): Promise<string | null> {
  return encodeCached(crypto);
}
