// Offering the key backup where it helps: once a PC has written in an encrypted chat while the account has
// no backup (without one, the next PC cannot read today's messages), and on a PC that does not use the
// account's backup yet (its older messages stay closed until the recovery key is entered). Each offer is
// made once per account on a PC; its button opens the backup panel of the settings. An offer nobody asked for
// waits for a calm moment (no call, no layer open over the page, nothing being typed), so it never covers what
// the user is doing.
import type { MatrixClient } from "matrix-js-sdk";
import { getMatrixClient, onRoomUpdate } from "../matrix/session";
import { showToast } from "../notices/toast";
import { readText, STORED_KEYS, writeText } from "../prefs/storage";
import { backupStatus, type BackupStatus } from "./keyBackup";

export type BackupOffer = "create" | "activate";

/** How often an offer that is due looks again for a calm moment. */
export const CALM_RETRY_MS = 2000;

/** The offer that fits the account's backup and what this PC has done, or none. */
export function backupOfferFor(status: BackupStatus, wroteEncrypted: boolean): BackupOffer | null {
  if (status.serverVersion === null) return wroteEncrypted ? "create" : null;
  return status.activeHere ? null : "activate";
}

export const OFFER_TEXTS: Record<BackupOffer, { title: string; body: string; action: string }> = {
  create: {
    title: "Guarde o histórico das conversas",
    body: "Crie o backup: um PC novo lê as mensagens de hoje com a sua chave de recuperação.",
    action: "Criar backup",
  },
  activate: {
    title: "Leia as conversas antigas neste PC",
    body: "Ative o backup com a chave de recuperação, que o outro aparelho mostra em Ajustes › Conta.",
    action: "Ativar backup",
  },
};

function offered(userId: string): Set<string> {
  return new Set((readText(STORED_KEYS.backupOffers(userId)) ?? "").split(",").filter(Boolean));
}

/** Whether this PC has sent a message of its own in an encrypted room that the account is in. */
export function wroteEncrypted(client: Pick<MatrixClient, "getRooms" | "getUserId">): boolean {
  const me = client.getUserId();
  return client.getRooms().some(
    (room) =>
      room.hasEncryptionStateEvent() &&
      room
        .getLiveTimeline()
        .getEvents()
        .some((e) => e.getSender() === me && e.isEncrypted()),
  );
}

/**
 * While messaging runs for `userId`: asks the service's backup state once now, and once more when this PC
 * first writes in an encrypted chat; makes each fitting offer once. Answers the function that stops it.
 */
export function watchBackupOffers(
  userId: string,
  openBackup: () => void,
  status: () => Promise<BackupStatus> = backupStatus,
  calm: () => boolean = () => true,
): () => void {
  let stopped = false;
  let askedAfterWriting = false;
  let retry: ReturnType<typeof setInterval> | null = null;
  const due = new Set<BackupOffer>();
  const showDue = () => {
    if (stopped || !calm()) return;
    for (const which of due) show(which);
    due.clear();
    if (retry !== null) clearInterval(retry);
    retry = null;
  };
  const offer = (which: BackupOffer | null) => {
    if (stopped || !which || offered(userId).has(which)) return;
    due.add(which);
    showDue();
    if (due.size > 0 && retry === null) retry = setInterval(showDue, CALM_RETRY_MS);
  };
  const show = (which: BackupOffer) => {
    const done = offered(userId);
    if (done.has(which)) return;
    done.add(which);
    writeText(STORED_KEYS.backupOffers(userId), [...done].join(","));
    const text = OFFER_TEXTS[which];
    showToast({
      kind: "info",
      title: text.title,
      body: text.body,
      actions: [
        { label: text.action, primary: true, run: openBackup },
        { label: "Agora não", run: () => {} },
      ],
    });
  };
  const check = async (wrote: boolean) => {
    try {
      offer(backupOfferFor(await status(), wrote));
    } catch {
      // no offer while the state cannot be read
    }
  };
  const client = getMatrixClient();
  const wroteAtStart = client ? wroteEncrypted(client) : false;
  askedAfterWriting = wroteAtStart;
  void check(wroteAtStart);
  // The room updates are only looked at, locally, until this PC has written in an encrypted chat.
  const off = onRoomUpdate(() => {
    if (askedAfterWriting || offered(userId).has("create")) return;
    const now = getMatrixClient();
    if (!now || !wroteEncrypted(now)) return;
    askedAfterWriting = true;
    void check(true);
  });
  return () => {
    stopped = true;
    if (retry !== null) clearInterval(retry);
    off();
  };
}
