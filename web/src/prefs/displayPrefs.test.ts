import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { applyTheme, applyUiPrefs, followSystemTheme, readTheme, readUiPrefs, writeTheme } from "./displayPrefs";

let systemLight = false;
const changeListeners = new Set<() => void>();

beforeEach(() => {
  systemLight = false;
  changeListeners.clear();
  vi.stubGlobal("matchMedia", (query: string) => ({
    get matches() {
      return query.includes("light") && systemLight;
    },
    addEventListener: (_: string, fn: () => void) => changeListeners.add(fn),
    removeEventListener: (_: string, fn: () => void) => changeListeners.delete(fn),
  }));
});
afterEach(() => vi.unstubAllGlobals());

const theme = () => document.documentElement.getAttribute("data-theme");
const switchSystem = (light: boolean) => {
  systemLight = light;
  for (const fn of changeListeners) fn();
};

describe("theme", () => {
  it.each([
    [null, "dark"],
    ["dark", "dark"],
    ["light", "light"],
    ["system", "system"],
    ["LIGHT", "dark"],
    ["blue", "dark"],
  ])("stored %s reads %s", (stored, expected) => {
    if (stored !== null) localStorage.setItem("mirevalta:theme", stored);
    expect(readTheme()).toBe(expected);
  });

  it("'system' follows the system at once when it changes; 'dark' and 'light' do not", () => {
    const stop = followSystemTheme();
    writeTheme("system");
    expect(theme()).toBe("dark");
    switchSystem(true);
    expect(theme()).toBe("light");
    writeTheme("dark");
    switchSystem(false);
    switchSystem(true);
    expect(theme()).toBe("dark");
    writeTheme("light");
    switchSystem(false);
    expect(theme()).toBe("light");
    stop();
  });

  it("applies even when storage refuses the write", () => {
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => writeTheme("light")).not.toThrow();
    expect(theme()).toBe("light");
    setItem.mockRestore();
    applyTheme("dark");
  });
});

describe("interface density and size", () => {
  it.each([
    ['{"density":"compact","scale":1.1}', { density: "compact", scale: 1.1 }],
    ["not json", { density: "cozy", scale: 1 }],
    ['{"density":"tight","scale":"big"}', { density: "cozy", scale: 1 }],
    ["null", { density: "cozy", scale: 1 }],
  ])("%s reads %j", (stored, expected) => {
    localStorage.setItem("mirevalta:ui", stored);
    expect(readUiPrefs()).toEqual(expected);
  });

  it("sets data-density; outside the shell the scale is not sent anywhere", () => {
    const fetch = vi.fn();
    vi.stubGlobal("fetch", fetch);
    applyUiPrefs({ density: "compact", scale: 1.2 });
    expect(document.documentElement.getAttribute("data-density")).toBe("compact");
    expect(fetch).not.toHaveBeenCalled();
  });

  it("inside the shell sets the web view's zoom to the scale", async () => {
    vi.resetModules();
    window.__MV_SHELL__ = true;
    window.__MV_BRIDGE__ = { key: "k", queue: [], receive() {} };
    const calls: Array<[string, string]> = [];
    vi.stubGlobal("fetch", (url: string, init: RequestInit) => {
      calls.push([url, init.body as string]);
      return Promise.resolve(new Response("null", { status: 200, headers: { "Content-Type": "application/json" } }));
    });
    const prefs = await import("./displayPrefs");
    localStorage.setItem("mirevalta:ui", '{"density":"compact","scale":1.1}');
    prefs.applyUiPrefs(prefs.readUiPrefs());
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    expect(calls[0]).toEqual(["/__ipc/plugin%3Awebview%7Cset_webview_zoom", '{"value":1.1}']);
    delete window.__MV_SHELL__;
    delete window.__MV_BRIDGE__;
  });
});
