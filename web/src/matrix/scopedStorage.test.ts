import { afterEach, describe, expect, it } from "vitest";
import { scopedStorage } from "./scopedStorage";

afterEach(() => localStorage.clear());

describe("scopedStorage", () => {
  it("keeps two accounts' unsent messages of one room apart, and a wipe of one leaves the other's", () => {
    const ana = scopedStorage(localStorage, "mirevalta-sync-@ana:hs-A:");
    const bruno = scopedStorage(localStorage, "mirevalta-sync-@bruno:hs-B:");
    localStorage.setItem("mirevalta:draft:!r", "rascunho");
    ana.setItem("mx_pending_events_!r", "[ana]");
    expect(bruno.getItem("mx_pending_events_!r")).toBeNull();
    bruno.setItem("mx_pending_events_!r", "[bruno]");
    expect(ana.getItem("mx_pending_events_!r")).toBe("[ana]");
    expect([ana.length, ana.key(0)]).toEqual([1, "mx_pending_events_!r"]);

    ana.clear();
    expect(ana.getItem("mx_pending_events_!r")).toBeNull();
    expect(bruno.getItem("mx_pending_events_!r")).toBe("[bruno]");
    expect(localStorage.getItem("mirevalta:draft:!r")).toBe("rascunho");
  });
});
