import { describe, expect, it } from "vitest";
import { STORED_KEYS } from "../prefs/storage";
import { readDesktopPrefs, storeScreenProfile, writeDesktopPrefs, DEFAULT_DESKTOP_PREFS } from "../prefs/desktopPrefs";
import { contentHintFor, currentScreenProfile, degradationFor, screenCodecOptions, screenProfiles } from "./profiles";
import { readShareMode } from "./shareMode";

describe("screen profiles", () => {
  it("lists the five profiles in the pickers' order with their sizes and rates", () => {
    expect(screenProfiles.map((p) => [p.name, p.width, p.height, p.fps, p.kbps])).toEqual([
      ["native", null, null, 60, 8000],
      ["sharp", 1920, 1080, 60, 8000],
      ["smooth", 1920, 1080, 60, 6000],
      ["light", 1280, 720, 60, 3000],
      ["competitive", 1920, 1080, 120, 12000],
    ]);
  });

  it("keeps the resolution and the detail only for sharp", () => {
    expect(screenProfiles.map((p) => [degradationFor(p.name), contentHintFor(p.name)])).toEqual([
      ["maintain-framerate", "motion"],
      ["maintain-resolution", "detail"],
      ["maintain-framerate", "motion"],
      ["maintain-framerate", "motion"],
      ["maintain-framerate", "motion"],
    ]);
  });

  it.each([
    ["vp9", { videoCodec: "vp9", backupCodec: { codec: "h264" }, scalabilityMode: "L1T3" }],
    ["av1", { videoCodec: "av1", backupCodec: { codec: "h264" }, scalabilityMode: "L1T3" }],
    ["auto", { videoCodec: "h264" }],
    ["h265", { videoCodec: "h264" }],
  ])("codec %s", (codec, expected) => {
    expect(screenCodecOptions(codec)).toEqual(expected);
  });
});

describe("desktop preferences", () => {
  it.each([
    ["nothing stored", null, DEFAULT_DESKTOP_PREFS],
    ["unreadable", "{oops", DEFAULT_DESKTOP_PREFS],
    ["an old balanced profile", JSON.stringify({ screenProfile: "balanced", pttEnabled: true }), { ...DEFAULT_DESKTOP_PREFS, screenProfile: "sharp", pttEnabled: true }],
    ["an old source profile", JSON.stringify({ screenProfile: "source" }), { ...DEFAULT_DESKTOP_PREFS, screenProfile: "smooth" }],
  ])("reads %s", (_, stored, expected) => {
    if (stored !== null) localStorage.setItem(STORED_KEYS.desktopPrefs, stored);
    expect(readDesktopPrefs()).toEqual(expected);
  });

  it("writing makes the stored profile current; storing a profile keeps the other fields", () => {
    writeDesktopPrefs({ ...DEFAULT_DESKTOP_PREFS, screenProfile: "light", hideCursor: true });
    expect(currentScreenProfile()).toBe("light");
    storeScreenProfile("competitive");
    expect(readDesktopPrefs()).toMatchObject({ screenProfile: "competitive", hideCursor: true });
    expect(currentScreenProfile()).toBe("competitive");
  });
});

describe("share mode", () => {
  it("is always the browser capture outside the program", () => {
    localStorage.setItem(STORED_KEYS.shareMode, "turbo");
    expect(readShareMode()).toBe("window");
  });

  it.each([
    ["window", "window"],
    ["turbo", "turbo"],
    ["", "turbo"],
    [null, "turbo"],
  ])("inside the program a stored %j reads %s", (stored, expected) => {
    (window as { __MV_SHELL__?: unknown }).__MV_SHELL__ = true;
    try {
      if (stored !== null) localStorage.setItem(STORED_KEYS.shareMode, stored);
      expect(readShareMode()).toBe(expected);
    } finally {
      delete (window as { __MV_SHELL__?: unknown }).__MV_SHELL__;
    }
  });
});
