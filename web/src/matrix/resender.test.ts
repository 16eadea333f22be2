import { describe, expect, it } from "vitest";
import { refusedInPassing, RESEND_ATTEMPTS, RESEND_WINDOW_MS, Resender, type UnsentLike } from "./resender";

describe("refusedInPassing", () => {
  it.each([
    ["no answer at all", { name: "ConnectionError" }, true],
    ["a timeout", { name: "AbortError" }, true],
    ["the proxy without its homeserver", { name: "M_UNKNOWN", httpStatus: 502 }, true],
    ["a busy homeserver", { name: "M_LIMIT_EXCEEDED", httpStatus: 429 }, true],
    ["held back behind an earlier unsent message", null, true],
    ["not allowed to write here", { name: "M_FORBIDDEN", httpStatus: 403 }, false],
    ["too large", { name: "M_TOO_LARGE", httpStatus: 413 }, false],
    ["a failure of the crypto module", new Error("no olm session"), false],
  ])("%s", (_what, error, expected) => {
    expect(refusedInPassing(error)).toBe(expected);
  });
});

class Copy implements UnsentLike {
  status: string | null = "not_sent";
  error: unknown = { name: "ConnectionError" };
  constructor(
    readonly txn: string,
    readonly ts = 0,
    readonly type = "m.room.message",
  ) {}
  getTxnId() {
    return this.txn;
  }
  getTs() {
    return this.ts;
  }
}

/** A room whose homeserver takes a send while `up` holds, and refuses it with `refusal` otherwise. */
function fixture(copies: Copy[]) {
  const state = { up: true, refusal: { name: "ConnectionError" } as unknown, sent: [] as string[], now: 0 };
  const room = { getPendingEvents: () => copies.filter((c) => c.status !== null) };
  const resender = new Resender<Copy, typeof room>(
    {
      rooms: () => [room],
      resendable: (copy) => copy.type !== "m.call.invite",
      resend: async (copy) => {
        copy.status = "sending";
        await Promise.resolve();
        if (state.up) {
          state.sent.push(copy.txn);
          copy.status = null;
          return;
        }
        copy.status = "not_sent";
        copy.error = state.refusal;
        throw copy.error;
      },
    },
    () => state.now,
  );
  return { state, resender };
}

describe("Resender", () => {
  it("sends what was refused in passing, in order, and leaves what was refused for good", async () => {
    const forbidden = new Copy("t2");
    forbidden.error = { httpStatus: 403 };
    const copies = [new Copy("t1"), forbidden, new Copy("t3")];
    const { state, resender } = fixture(copies);
    await resender.flush();
    expect(state.sent).toEqual(["t1", "t3"]);
    expect(forbidden.status).toBe("not_sent");
  });

  it("stops at the first that fails again, so no later one overtakes it", async () => {
    const copies = [new Copy("t1"), new Copy("t2")];
    const { state, resender } = fixture(copies);
    state.up = false;
    await resender.flush();
    expect(copies.map((c) => c.status)).toEqual(["not_sent", "not_sent"]);
    state.up = true;
    await resender.flush();
    expect(state.sent).toEqual(["t1", "t2"]);
  });

  it("goes on past one the homeserver refuses for good on the way", async () => {
    const copies = [new Copy("t1"), new Copy("t2")];
    const { state, resender } = fixture(copies);
    state.up = false;
    state.refusal = { httpStatus: 403 };
    await resender.flush();
    expect(copies.map((c) => c.status)).toEqual(["not_sent", "not_sent"]);
    await resender.flush();
    // Both refused for good now: nothing is tried again.
    state.up = true;
    await resender.flush();
    expect(state.sent).toEqual([]);
  });

  it("leaves what its target says a late copy of would mislead", async () => {
    const invite = new Copy("t1", 0, "m.call.invite");
    const { state, resender } = fixture([invite, new Copy("t2")]);
    await resender.flush();
    expect(state.sent).toEqual(["t2"]);
    expect(invite.status).toBe("not_sent");
  });

  it("tries each message a bounded number of times, and none older than its window", async () => {
    const copy = new Copy("t1");
    const old = new Copy("t0", -RESEND_WINDOW_MS - 1);
    const { state, resender } = fixture([old, copy]);
    state.up = false;
    for (let i = 0; i < RESEND_ATTEMPTS + 3; i++) await resender.flush();
    state.up = true;
    await resender.flush();
    expect(state.sent).toEqual([]);
    expect([old.status, copy.status]).toEqual(["not_sent", "not_sent"]);
  });

  it("runs one round at a time and one more when asked during it", async () => {
    const copies = [new Copy("t1")];
    const { state, resender } = fixture(copies);
    const first = resender.flush();
    copies.push(new Copy("t2"));
    void resender.flush();
    await first;
    expect(state.sent).toEqual(["t1", "t2"]);
  });
});
