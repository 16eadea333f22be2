import { describe, expect, it, vi } from "vitest";

vi.mock("../log/clientLog", () => ({ clientLog: vi.fn() }));
const { clientLog } = await import("../log/clientLog");
const { MIC_BUSY, MIC_NOT_ALLOWED, MIC_NOT_FOUND, MIC_OPEN_FAILED, micFailureText } = await import("./micErrors");

describe("the microphone test's failures", () => {
  it.each([
    ["a machine without a microphone", new DOMException("Invalid constraint", "OverconstrainedError"), MIC_NOT_FOUND],
    ["no device at all", new DOMException("Requested device not found", "NotFoundError"), MIC_NOT_FOUND],
    ["a refusal", new DOMException("Permission denied", "NotAllowedError"), MIC_NOT_ALLOWED],
    ["a device held by another program", new DOMException("Could not start audio source", "NotReadableError"), MIC_BUSY],
    ["anything else", new Error("boom"), MIC_OPEN_FAILED],
    ["a name like an object property", Object.assign(new Error("x"), { name: "constructor" }), MIC_OPEN_FAILED],
  ])("%s reads in Portuguese and logs the cause", (_name, failure, text) => {
    expect(micFailureText(failure)).toBe(text);
    expect(clientLog).toHaveBeenLastCalledWith("warn", "microfone", expect.stringContaining((failure as Error).message));
  });
});
