import { act } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { dispatch, resetMatrixSessionForTests, setMatrixClientForTests } from "../matrix/session";
import { onToasts, resetToastsForTests, type Toast } from "../notices/toast";
import { backupOfferFor, CALM_RETRY_MS, OFFER_TEXTS, watchBackupOffers } from "./backupOffer";
import type { BackupStatus } from "./keyBackup";

const ME = "@ana:hs";
const none: BackupStatus = { serverVersion: null, activeHere: false, hasKey: false };
const elsewhere: BackupStatus = { serverVersion: "3", activeHere: false, hasKey: false };
const here: BackupStatus = { serverVersion: "3", activeHere: true, hasKey: true };

function client(events: { sender: string; encrypted: boolean }[]) {
  const room = {
    roomId: "!dm",
    hasEncryptionStateEvent: () => true,
    getLiveTimeline: () => ({ getEvents: () => events.map((e) => ({ getSender: () => e.sender, isEncrypted: () => e.encrypted })) }),
  };
  const c = { getUserId: () => ME, getRooms: () => [room], getRoom: () => room };
  setMatrixClientForTests(c as never);
  return c;
}

const settle = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));
function currentToasts(): readonly Toast[] {
  let now: readonly Toast[] = [];
  onToasts((list) => void (now = list))();
  return now;
}
const titles = () => currentToasts().map((t) => t.title);

afterEach(() => {
  resetMatrixSessionForTests();
  resetToastsForTests();
  localStorage.clear();
});

describe("offering the key backup", () => {
  it.each([
    ["no backup, nothing written here yet", none, false, null],
    ["no backup, after a first encrypted chat", none, true, "create"],
    ["a backup this PC does not use", elsewhere, false, "activate"],
    ["a backup this PC uses", here, true, null],
  ] as const)("%s", (_, status, wrote, offer) => {
    expect(backupOfferFor(status, wrote)).toBe(offer);
  });

  it("offers to create one when this PC first writes in an encrypted chat, once per account on this PC", async () => {
    const events: { sender: string; encrypted: boolean }[] = [{ sender: "@bruno:hs", encrypted: true }];
    const c = client(events);
    let opened = 0;
    const stop = watchBackupOffers("u-ana", () => opened++, async () => none);
    await settle();
    expect(titles()).toEqual([]);
    events.push({ sender: ME, encrypted: true });
    dispatch(c as never, { getRoomId: () => "!dm", getType: () => "m.room.encrypted" } as never);
    await settle();
    expect(titles()).toEqual([OFFER_TEXTS.create.title]);
    currentToasts()[0]!.actions![0]!.run();
    expect(opened).toBe(1);
    stop();

    resetToastsForTests();
    const again = watchBackupOffers("u-ana", () => {}, async () => none);
    await settle();
    expect(titles()).toEqual([]);
    again();
  });

  it("on a PC that does not use the account's backup, offers to activate it at once", async () => {
    client([]);
    const stop = watchBackupOffers("u-ana", () => {}, async () => elsewhere);
    await settle();
    expect(titles()).toEqual([OFFER_TEXTS.activate.title]);
    stop();
  });

  it("waits for a calm moment: nothing shows mid-call, and an offer never shown is still due at the next start", async () => {
    client([]);
    let calm = false;
    vi.useFakeTimers();
    try {
      let stop = watchBackupOffers("u-ana", () => {}, async () => elsewhere, () => calm);
      await vi.advanceTimersByTimeAsync(5 * CALM_RETRY_MS);
      expect(titles()).toEqual([]);
      stop();

      stop = watchBackupOffers("u-ana", () => {}, async () => elsewhere, () => calm);
      await vi.advanceTimersByTimeAsync(CALM_RETRY_MS);
      expect(titles()).toEqual([]);
      calm = true;
      await vi.advanceTimersByTimeAsync(CALM_RETRY_MS);
      expect(titles()).toEqual([OFFER_TEXTS.activate.title]);
      await vi.advanceTimersByTimeAsync(5 * CALM_RETRY_MS);
      expect(titles().filter((t) => t === OFFER_TEXTS.activate.title)).toHaveLength(1);
      stop();
    } finally {
      vi.useRealTimers();
    }
  });
});
