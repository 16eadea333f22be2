import { afterEach, describe, expect, it, vi } from "vitest";

const shell = vi.hoisted(() => ({
  inShell: true,
  calls: [] as Array<[string, unknown]>,
  refuse: new Set<string>(),
}));

vi.mock("../shell/bridge", () => ({
  isDesktopShell: () => shell.inShell,
  invoke: (name: string, args: unknown) => {
    shell.calls.push([name, args]);
    return shell.refuse.has(name) ? Promise.reject("recusado") : Promise.resolve(null);
  },
}));

import { isMiniMode, onMiniMode, setMiniMode } from "./miniMode";

afterEach(async () => {
  shell.inShell = true;
  shell.refuse.clear();
  await setMiniMode(false);
  shell.calls.length = 0;
});

describe("mini mode", () => {
  it("sets the flag, the body class and tells the listeners, then resizes the window step by step", async () => {
    const heard: boolean[] = [];
    const stop = onMiniMode((on) => heard.push(on));
    await setMiniMode(true);
    expect(isMiniMode()).toBe(true);
    expect(document.body.classList.contains("mini")).toBe(true);
    await setMiniMode(false);
    expect(isMiniMode()).toBe(false);
    expect(document.body.classList.contains("mini")).toBe(false);
    stop();
    await setMiniMode(true);
    expect(heard).toEqual([true, false]);
    expect(shell.calls.slice(0, 6)).toEqual([
      ["plugin:window|set_min_size", { value: { width: 320, height: 200 } }],
      ["plugin:window|set_size", { value: { width: 380, height: 300 } }],
      ["plugin:window|set_always_on_top", { value: true }],
      ["plugin:window|set_always_on_top", { value: false }],
      ["plugin:window|set_min_size", { value: { width: 940, height: 600 } }],
      ["plugin:window|set_size", { value: { width: 1280, height: 800 } }],
    ]);
  });

  it("goes on with the next step when the shell refuses one, and never rejects", async () => {
    shell.refuse.add("plugin:window|set_min_size");
    await expect(setMiniMode(true)).resolves.toBeUndefined();
    expect(shell.calls.map(([name]) => name)).toEqual([
      "plugin:window|set_min_size",
      "plugin:window|set_size",
      "plugin:window|set_always_on_top",
    ]);
    expect(document.body.classList.contains("mini")).toBe(true);
  });

  it("keeps telling the other listeners when one of them throws", async () => {
    const heard = vi.fn();
    const stopBad = onMiniMode(() => {
      throw new Error("falhou");
    });
    const stop = onMiniMode(heard);
    await setMiniMode(true);
    expect(heard).toHaveBeenCalledWith(true);
    stopBad();
    stop();
  });

  it("touches no window outside the shell", async () => {
    shell.inShell = false;
    await setMiniMode(true);
    expect(isMiniMode()).toBe(true);
    expect(document.body.classList.contains("mini")).toBe(true);
    expect(shell.calls).toEqual([]);
  });
});
