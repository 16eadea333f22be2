import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The desktop shell's bridge is the boundary: a channel delivers until it is closed, as the shell's does.
const shell = vi.hoisted(() => ({
  calls: [] as { name: string; args: Record<string, unknown> }[],
  channels: new Map<number, (message: unknown) => void>(),
  next: 1,
}));
vi.mock("../shell/bridge", () => ({
  isDesktopShell: () => true,
  invoke: async (name: string, args: Record<string, unknown> = {}) => {
    shell.calls.push({ name, args });
    return null;
  },
  invokeRaw: async () => null,
  Channel: class {
    id: number;
    constructor(handler: (message: unknown) => void) {
      this.id = shell.next++;
      shell.channels.set(this.id, handler);
    }
    close() {
      shell.channels.delete(this.id);
    }
  },
}));

import type { Toast } from "../notices/toast";
import { registeredClipKey, setClipHotkey } from "../voice/clipHotkey";
import { clipFileName, clipName } from "./clipName";
import {
  type ClipDeps,
  type SavedClip,
  linkClipKey,
  onClips,
  readClip,
  saveClipWithToast,
  setClipChatRoom,
  setClipDepsForTests,
  withClip,
} from "./clips";

const flush = () => new Promise((r) => setTimeout(r, 0));

function deps(overrides: Partial<ClipDeps> = {}) {
  const toasts: Partial<Toast>[] = [];
  const saves: [number, string][] = [];
  const d: Partial<ClipDeps> = {
    save: vi.fn(async (seconds: number, name: string) => {
      saves.push([seconds, name]);
      return `C:\\Users\\ana\\Videos\\Mirevalta\\${name}.mp4`;
    }),
    reveal: vi.fn(async () => null),
    read: vi.fn(async () => new Uint8Array([0, 0, 0, 24, 102, 116, 121, 112]).buffer),
    send: vi.fn(async () => "$ev"),
    toast: ((value: string | Partial<Toast>, kind?: string) => {
      toasts.push(typeof value === "string" ? { title: value, kind: kind as Toast["kind"] } : value);
      return toasts.length;
    }) as ClipDeps["toast"],
    now: () => new Date(2024, 2, 7, 21, 5, 9),
    ...overrides,
  };
  setClipDepsForTests(d);
  return { d, toasts, saves };
}

function action(toast: Partial<Toast> | undefined, label: string) {
  const found = toast?.actions?.find((a) => a.label === label);
  if (!found) throw new Error(`sem a ação ${label}`);
  return found;
}

beforeEach(() => {
  shell.calls.length = 0;
  shell.channels.clear();
});
afterEach(() => setClipDepsForTests(null));

describe("clip names", () => {
  it.each([
    [new Date(2024, 2, 7, 21, 5, 9), "Clipe 2024-03-07 21-05-09"],
    [new Date(2025, 0, 1, 0, 0, 0), "Clipe 2025-01-01 00-00-00"],
    [new Date(2026, 11, 31, 23, 59, 59), "Clipe 2026-12-31 23-59-59"],
  ])("%s is named %s", (at, name) => expect(clipName(at)).toBe(name));

  it.each([
    ["C:\\Users\\ana\\Videos\\Mirevalta\\Clipe 1.mp4", "Clipe 1.mp4"],
    ["/home/ana/Vídeos/Mirevalta/Clipe 2.mp4", "Clipe 2.mp4"],
    ["C:\\Videos/Mirevalta\\Clipe 3.mp4", "Clipe 3.mp4"],
    ["C:\\Videos\\", "Clipe.mp4"],
    ["", "Clipe.mp4"],
  ])("the file of %s is %s", (path, file) => expect(clipFileName(path)).toBe(file));
});

describe("the list of saved clips", () => {
  it("keeps the newest first and lists a replaced file once", () => {
    const clip = (path: string, savedAt: number): SavedClip => ({ path, fileName: clipFileName(path), savedAt });
    let list = withClip([], clip("a.mp4", 1));
    list = withClip(list, clip("b.mp4", 2));
    list = withClip(list, clip("a.mp4", 3));
    expect(list.map((c) => [c.path, c.savedAt])).toEqual([["a.mp4", 3], ["b.mp4", 2]]);
  });
});

describe("saving a clip", () => {
  it("saves 30 s under the time's name, lists it, and offers the chat first when the stage has one", async () => {
    const { saves, toasts, d } = deps();
    const seen: (readonly SavedClip[])[] = [];
    const stop = onClips((c) => seen.push(c));
    setClipChatRoom("!sala:hs");
    await saveClipWithToast();
    stop();
    expect(saves).toEqual([[30, "Clipe 2024-03-07 21-05-09"]]);
    expect(seen.at(-1)?.map((c) => c.fileName)).toEqual(["Clipe 2024-03-07 21-05-09.mp4"]);
    const toast = toasts[0]!;
    expect([toast.kind, toast.title, toast.body]).toEqual(["ok", "Clipe salvo (30 s)", "Em Vídeos › Mirevalta."]);
    expect(toast.actions?.map((a) => [a.label, Boolean(a.primary)])).toEqual([["Enviar no chat", true], ["Mostrar na pasta", false]]);

    action(toast, "Enviar no chat").run();
    await flush();
    const [room, file, name] = vi.mocked(d.send!).mock.calls[0]!;
    expect([room, (file as Blob).type, (file as Blob).size, name]).toEqual(["!sala:hs", "video/mp4", 8, "Clipe 2024-03-07 21-05-09.mp4"]);
    expect(toasts.at(-1)?.title).toBe("Clipe enviado no chat do squad.");
    action(toast, "Mostrar na pasta").run();
    await flush();
    expect(d.reveal).toHaveBeenCalledWith("C:\\Users\\ana\\Videos\\Mirevalta\\Clipe 2024-03-07 21-05-09.mp4");
  });

  it("without a chat beside the stage only the folder is offered", async () => {
    const { toasts } = deps();
    await saveClipWithToast();
    expect(toasts[0]?.actions?.map((a) => a.label)).toEqual(["Mostrar na pasta"]);
  });

  it("two presses in quick succession save one clip; the chat is the one of the save's start", async () => {
    let finish: (path: string) => void = () => {};
    const { toasts, d } = deps({ save: vi.fn(() => new Promise<string>((r) => (finish = r))) });
    setClipChatRoom("!primeira:hs");
    const first = saveClipWithToast();
    await saveClipWithToast();
    setClipChatRoom("!outra:hs");
    finish("C:\\clipes\\Clipe.mp4");
    await first;
    expect(d.save).toHaveBeenCalledTimes(1);
    action(toasts[0], "Enviar no chat").run();
    await flush();
    expect(vi.mocked(d.send!).mock.calls[0]?.[0]).toBe("!primeira:hs");
  });

  it.each([
    ["a native refusal in plain text", "o replay ainda está enchendo; tente de novo em alguns segundos", "Não foi possível salvar o clipe."],
    ["an error object", new Error("sem espaço no disco"), "sem espaço no disco"],
  ])("a failed save with %s shows an error toast and lists nothing", async (_, failure, text) => {
    const { toasts } = deps({ save: vi.fn(async () => Promise.reject(failure)) });
    const seen: (readonly SavedClip[])[] = [];
    const stop = onClips((c) => seen.push(c));
    await saveClipWithToast();
    stop();
    expect(toasts).toEqual([{ title: text, kind: "error" }]);
    expect(seen.at(-1)).toEqual([]);
    // The mark is cleared: the next press saves again.
    await saveClipWithToast();
    expect(toasts).toHaveLength(2);
  });

  it("a clip the native side refuses to read (over 100 MiB) cannot be sent; a failed reveal says so; the other action still works", async () => {
    const { toasts, d } = deps({
      read: vi.fn(async () => Promise.reject("clipe grande demais para o chat")),
      reveal: vi.fn(async () => Promise.reject(new Error("gerenciador de arquivos ausente"))),
    });
    setClipChatRoom("!sala:hs");
    await saveClipWithToast();
    const toast = toasts[0];
    action(toast, "Enviar no chat").run();
    await flush();
    expect(toasts.at(-1)).toEqual({ title: "Não foi possível enviar o clipe.", kind: "error" });
    expect(d.send).not.toHaveBeenCalled();
    action(toast, "Mostrar na pasta").run();
    await flush();
    expect(toasts.at(-1)).toEqual({ title: "gerenciador de arquivos ausente", kind: "error" });
  });

  it("a clip is read as an MP4 video, whatever its bytes", async () => {
    deps({ read: vi.fn(async () => new TextEncoder().encode("<html><script>x</script>").buffer) });
    const blob = await readClip("C:\\clipes\\a.mp4");
    expect(blob.type).toBe("video/mp4");
  });
});

describe("the clip key", () => {
  beforeEach(() => linkClipKey());
  const pressAll = (state: string) => {
    for (const handler of [...shell.channels.values()]) handler({ shortcut: "Alt+Shift+F10", state });
  };

  it("registers Alt+Shift+F10, saves on each press (not on release), and after its release a press does nothing", async () => {
    const { d } = deps();
    setClipHotkey(true);
    // The shortcut facility is a module loaded on first use.
    await vi.waitFor(() =>
      expect(shell.calls).toEqual([{ name: "plugin:global-shortcut|register", args: expect.objectContaining({ shortcuts: ["Alt+Shift+F10"] }) }]),
    );
    pressAll("Released");
    await flush();
    expect(d.save).not.toHaveBeenCalled();
    pressAll("Pressed");
    await flush();
    expect(d.save).toHaveBeenCalledTimes(1);

    setClipHotkey(false);
    await vi.waitFor(() => expect(shell.calls.at(-1)).toEqual({ name: "plugin:global-shortcut|unregister", args: { shortcuts: ["Alt+Shift+F10"] } }));
    pressAll("Pressed");
    await flush();
    expect(d.save).toHaveBeenCalledTimes(1);
  });

  it("a stream that starts and stops at once leaves the key released; the last wish wins", async () => {
    const { d } = deps();
    setClipHotkey(true);
    setClipHotkey(false);
    // Time for a registration still on its way (the shortcut module loads on first use) to land.
    await new Promise((r) => setTimeout(r, 100));
    expect(registeredClipKey()).toBeNull();
    pressAll("Pressed");
    await flush();
    expect(d.save).not.toHaveBeenCalled();

    setClipHotkey(false);
    setClipHotkey(true);
    await vi.waitFor(() => expect(registeredClipKey()).toBe("Alt+Shift+F10"));
    setClipHotkey(false);
  });
});
