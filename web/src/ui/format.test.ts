import { describe, expect, it } from "vitest";
import { SERVICE_ORIGIN } from "../service/config";
import { avatarColourIndex, mediaUrl, relativeTime } from "./format";

describe("mediaUrl", () => {
  it.each([
    ["/api/uploads/avatars/abc", 100, `${SERVICE_ORIGIN}/api/uploads/avatars/abc?w=128`],
    ["/api/uploads/avatars/abc", 2000, `${SERVICE_ORIGIN}/api/uploads/avatars/abc?w=1024`],
    ["/api/uploads/avatars/abc", 64, `${SERVICE_ORIGIN}/api/uploads/avatars/abc?w=64`],
    ["/api/uploads/avatars/abc?x=1", 100, `${SERVICE_ORIGIN}/api/uploads/avatars/abc?x=1`],
    ["/api/uploads/avatars/a/b", 100, `${SERVICE_ORIGIN}/api/uploads/avatars/a/b`],
    ["api/uploads/feed/v.mp4", undefined, `${SERVICE_ORIGIN}/api/uploads/feed/v.mp4`],
    ["https://cdn.example/api/uploads/avatars/z", 40, "https://cdn.example/api/uploads/avatars/z?w=64"],
    ["/api/uploads/avatars/abc", undefined, `${SERVICE_ORIGIN}/api/uploads/avatars/abc`],
  ])("%s at %s px", (path, pixels, expected) => {
    expect(mediaUrl(path, pixels)).toBe(expected);
  });

  it("gives null for no path", () => {
    expect(mediaUrl("")).toBeNull();
    expect(mediaUrl(null)).toBeNull();
  });
});

describe("relativeTime", () => {
  const now = Date.parse("2026-12-16T12:00:00Z");
  it.each([
    [now - 20_000, "agora"],
    [now - 90_000, "há 2 min"],
    [now - (59 * 60 + 40) * 1000, "há 1 h"],
    [now - 23.4 * 3600_000, "há 23 h"],
    [now - 23.6 * 3600_000, "há 1 d"],
    [now - 3 * 86400_000, "há 3 d"],
    ["2026-12-16T11:30:00Z", "há 30 min"],
    ["", ""],
    ["not a date", ""],
  ])("%s → %s", (value, expected) => {
    expect(relativeTime(value, now)).toBe(expected);
  });
});

describe("avatar colour", () => {
  it("is stable, in range, and survives 32-bit overflow", () => {
    const long = "x".repeat(5000);
    for (const name of ["", "ana", "Bruno", long, "ção😀"]) {
      const i = avatarColourIndex(name);
      expect(i).toBeGreaterThanOrEqual(0);
      expect(i).toBeLessThan(6);
      expect(avatarColourIndex(name)).toBe(i);
    }
    // h = 97 for "a": 97 mod 6 = 1
    expect(avatarColourIndex("a")).toBe(1);
  });
});
