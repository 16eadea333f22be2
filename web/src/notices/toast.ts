// The page's one queue of short notices: results, errors and questions with action buttons.
import { playSound } from "../sounds/sounds";

export type ToastKind = "ok" | "error" | "info" | "voice" | "bip" | "invite";

export interface ToastAction {
  label: string;
  primary?: boolean;
  run: () => void;
}

export interface Toast {
  id: number;
  kind: ToastKind;
  title: string;
  body?: string;
  from?: string;
  ttl?: number;
  actions?: ToastAction[];
}

export type ToastInput = Omit<Toast, "id" | "kind"> & { kind?: ToastKind };
type Listener = (toasts: readonly Toast[]) => void;

const MAX_SHOWN = 4;
export const KIND_ICON: Record<ToastKind, string> = {
  ok: "check",
  error: "close",
  info: "bell",
  voice: "headset",
  bip: "bolt",
  invite: "userPlus",
};

let nextId = 1;
let toasts: readonly Toast[] = [];
const listeners = new Set<Listener>();

function publish(next: readonly Toast[]): void {
  toasts = next;
  for (const listener of [...listeners]) listener(toasts);
}

function lifetime(toast: Toast): number {
  if (toast.ttl !== undefined) return toast.ttl;
  if (toast.actions && toast.actions.length > 0) return 20000;
  if (toast.kind === "error") return 6000;
  return 3500;
}

/** Shows a notice: a title text (kind "ok" unless given) or a whole toast; answers its id. */
export function showToast(value: string | ToastInput, kind?: ToastKind): number {
  const input: ToastInput = typeof value === "string" ? { title: value } : value;
  const toast: Toast = { ...input, id: nextId++, kind: input.kind ?? kind ?? "ok" };
  if (toast.kind === "error") playSound("error");
  const next = [...toasts, toast];
  publish(next.length > MAX_SHOWN ? next.slice(next.length - MAX_SHOWN) : next);
  const ttl = lifetime(toast);
  if (ttl > 0) setTimeout(() => dismissToast(toast.id), ttl);
  return toast.id;
}

export function dismissToast(id: number): void {
  if (!toasts.some((toast) => toast.id === id)) return;
  publish(toasts.filter((toast) => toast.id !== id));
}

export function onToasts(listener: Listener): () => void {
  listeners.add(listener);
  listener(toasts);
  return () => listeners.delete(listener);
}

/** An error notice with the error's own message, or the fallback when the value is not an error. */
export function showError(error: unknown, fallback = "Não foi possível concluir."): number {
  const title = error instanceof Error && error.message ? error.message : fallback;
  return showToast({ title, kind: "error" });
}

export function resetToastsForTests(): void {
  toasts = [];
  listeners.clear();
}
