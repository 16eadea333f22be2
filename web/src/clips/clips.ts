// Clips of the Divod stream: the save behind the clip key and the card's button, the toast that follows, and
// the list of the clips saved while the page runs, which can be played from their bytes or shown in the folder.
import { nativeCommands } from "../shell/commands";
import { type ToastAction, showToast } from "../notices/toast";
import { setClipHandler } from "../voice/clipHotkey";
import { clipFileName, clipName } from "./clipName";

export const CLIP_SECONDS = 30;
export const CLIP_TYPE = "video/mp4";

export interface SavedClip {
  path: string;
  fileName: string;
  savedAt: number;
}

export interface ClipDeps {
  save: (seconds: number, name: string) => Promise<string>;
  reveal: (path: string) => Promise<unknown>;
  read: (path: string) => Promise<ArrayBuffer>;
  send: (roomId: string, file: Blob, name: string) => Promise<unknown>;
  toast: typeof showToast;
  now: () => Date;
}

const defaultDeps: ClipDeps = {
  save: nativeCommands.clipSave,
  reveal: nativeCommands.clipReveal,
  read: nativeCommands.clipRead,
  // Reached only when a clip is sent: the clip module does not tie itself to the messaging start-up.
  send: (roomId, file, name) => import("../chat/operations").then((m) => m.sendAttachment(roomId, file, name)),
  toast: showToast,
  now: () => new Date(),
};

let deps: ClipDeps = defaultDeps;
let chatRoom: string | null = null;
let saving = false;
let clips: readonly SavedClip[] = [];
const listeners = new Set<(clips: readonly SavedClip[]) => void>();

function errorText(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}

/** The squad chat beside the stage, where "Enviar no chat" sends a clip; none when the stage has no chat. */
export function setClipChatRoom(roomId: string | null): void {
  chatRoom = roomId;
}

export function onClips(listener: (clips: readonly SavedClip[]) => void): () => void {
  listeners.add(listener);
  listener(clips);
  return () => listeners.delete(listener);
}

/**
 * Newest first. A clip saved under a name already listed replaced that file on disk (two saves in the same
 * second), so its entry moves to the top instead of being listed twice.
 */
export function withClip(list: readonly SavedClip[], clip: SavedClip): SavedClip[] {
  return [clip, ...list.filter((c) => c.path !== clip.path)];
}

function remember(clip: SavedClip): void {
  clips = withClip(clips, clip);
  for (const listener of [...listeners]) listener(clips);
}

/** The clip's bytes as a video of its one type, for a blob address (never a page of the client's origin). */
export async function readClip(path: string): Promise<Blob> {
  const bytes = await deps.read(path);
  return new Blob([bytes], { type: CLIP_TYPE });
}

export async function revealClip(path: string): Promise<void> {
  try {
    await deps.reveal(path);
  } catch (error) {
    deps.toast({ title: errorText(error, "Não foi possível concluir."), kind: "error" });
  }
}

async function sendClip(roomId: string, path: string, fileName: string): Promise<void> {
  try {
    await deps.send(roomId, await readClip(path), fileName);
    deps.toast("Clipe enviado no chat do squad.", "ok");
  } catch (error) {
    deps.toast({ title: errorText(error, "Não foi possível enviar o clipe."), kind: "error" });
  }
}

export async function saveClipWithToast(): Promise<void> {
  if (saving) return;
  saving = true;
  // The room is taken now: a change of the chat during the save does not redirect the send.
  const room = chatRoom;
  try {
    const at = deps.now();
    const path = await deps.save(CLIP_SECONDS, clipName(at));
    const fileName = clipFileName(path);
    remember({ path, fileName, savedAt: at.getTime() });
    const actions: ToastAction[] = [];
    if (room) actions.push({ label: "Enviar no chat", primary: true, run: () => void sendClip(room, path, fileName) });
    actions.push({ label: "Mostrar na pasta", run: () => void revealClip(path) });
    deps.toast({ kind: "ok", title: "Clipe salvo (30 s)", body: "Em Vídeos › Mirevalta.", actions });
  } catch (error) {
    deps.toast({ title: errorText(error, "Não foi possível salvar o clipe."), kind: "error" });
  } finally {
    saving = false;
  }
}

/** Makes the clip key save a clip; called once by the root's wiring. */
export function linkClipKey(): void {
  setClipHandler(() => void saveClipWithToast());
}

export function setClipDepsForTests(overrides: Partial<ClipDeps> | null): void {
  deps = overrides ? { ...defaultDeps, ...overrides } : defaultDeps;
  chatRoom = null;
  saving = false;
  clips = [];
}
