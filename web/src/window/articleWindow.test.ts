import { afterEach, describe, expect, it, vi } from "vitest";

const shell = vi.hoisted(() => ({ inShell: true, calls: [] as Array<[string, unknown]>, fail: false }));
vi.mock("../shell/bridge", () => ({
  isDesktopShell: () => shell.inShell,
  invoke: (name: string, args: unknown) => {
    shell.calls.push([name, args]);
    return shell.fail ? Promise.reject("a janela não abriu") : Promise.resolve(null);
  },
}));

import { articleWindowLabel, openArticleWindow } from "./articleWindow";

afterEach(() => {
  shell.inShell = true;
  shell.fail = false;
  shell.calls.length = 0;
  vi.restoreAllMocks();
});

describe("article windows", () => {
  it("asks the shell for a centred, focused window with the label, size and title", async () => {
    vi.spyOn(Date, "now").mockReturnValue(1700000000000);
    await expect(openArticleWindow("https://www.ign.com/a", "IGN")).resolves.toBe(true);
    await expect(openArticleWindow("https://www.ign.com/b")).resolves.toBe(true);
    const [first, second] = shell.calls.map(([name, args]) => {
      expect(name).toBe("plugin:webview|create_webview_window");
      return (args as { options: Record<string, unknown> }).options;
    });
    expect(first).toMatchObject({ url: "https://www.ign.com/a", title: "IGN · Mirevalta", width: 1100, height: 780, center: true, focus: true });
    expect(second!.title).toBe("Mirevalta · Mirevalta");
    // Two windows in the same millisecond still get labels of their own.
    expect(first!.label).toMatch(/^pagina-1700000000000-\d+$/);
    expect(second!.label).toMatch(/^pagina-1700000000000-\d+$/);
    expect(second!.label).not.toBe(first!.label);
  });

  it("answers false when the shell could not make the window", async () => {
    shell.fail = true;
    await expect(openArticleWindow("https://www.ign.com/a")).resolves.toBe(false);
  });

  it("opens a new browsing context outside the shell", async () => {
    shell.inShell = false;
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await expect(openArticleWindow("https://www.ign.com/a", "IGN")).resolves.toBe(true);
    expect(open).toHaveBeenCalledWith("https://www.ign.com/a", "_blank", "noopener");
    expect(shell.calls).toEqual([]);
  });

  it.each(["javascript:alert(1)", "file:///etc/passwd", "app://localhost/", "não é endereço"])(
    "refuses %s in and outside the shell",
    async (address) => {
      const open = vi.spyOn(window, "open").mockReturnValue(null);
      await expect(openArticleWindow(address)).resolves.toBe(false);
      shell.inShell = false;
      await expect(openArticleWindow(address)).resolves.toBe(false);
      expect(open).not.toHaveBeenCalled();
      expect(shell.calls).toEqual([]);
    },
  );

  it("numbers labels from one counter for the page", () => {
    const a = articleWindowLabel(5);
    const b = articleWindowLabel(5);
    expect(Number(b.split("-")[2])).toBe(Number(a.split("-")[2]) + 1);
  });
});
