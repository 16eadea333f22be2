// The composer's rules apart from the page: mention completion, the markup shortcuts, who a text mentions,
// which files may go, the schedule's time check and the poll's check.
import type { ChatItem } from "./model";
import type { ScheduledMessage } from "./stores";
import { lowerPt } from "./timeline";

export const FILE_LIMIT = 104857600;
export const VOICE_MIN_BYTES = 1000;
export const SCHEDULE_MIN_AHEAD_MS = 30000;
export const MENTION_LIMIT = 6;
export const POLL_QUESTION_MAX = 200;
export const POLL_OPTION_MAX = 100;
export const POLL_OPTIONS_MAX = 10;
export const SCHEDULE_TOO_SOON = "Escolha um horário daqui a pelo menos 1 minuto.";
export const POLL_INCOMPLETE = "A enquete precisa de pergunta e pelo menos 2 opções.";
export const MIC_REFUSED = "Permita o microfone para gravar.";
export const RECORDER_UNAVAILABLE = "Não foi possível gravar a mensagem de voz neste computador.";

export interface Member {
  userId: string;
  name: string;
}

const MENTION_AT_END = /@([\p{L}\p{N}_ ]{0,20})$/u;

/** The text after a final "@" at the very end, or null when the text does not end in a mention. */
export function mentionQuery(text: string): string | null {
  const match = MENTION_AT_END.exec(text);
  return match ? match[1]! : null;
}

export function mentionSuggestions(members: Member[], query: string | null): Member[] {
  if (query === null) return [];
  const wanted = lowerPt(query);
  return members.filter((member) => lowerPt(member.name).includes(wanted)).slice(0, MENTION_LIMIT);
}

export function completeMention(text: string, name: string): string {
  return text.replace(MENTION_AT_END, `@${name} `);
}

export function mentionedIds(text: string, members: Member[]): string[] {
  return members.filter((member) => member.name !== "" && text.includes(`@${member.name}`)).map((m) => m.userId);
}

export function mentionsRoom(text: string): boolean {
  return /@(todos|everyone|all)\b/i.test(text);
}

/** The marker a key press wraps the selection in, or null when the keys are no shortcut. */
export function shortcutMarker(key: string, ctrl: boolean, shift: boolean, alt: boolean): string | null {
  if (!ctrl || alt) return null;
  const k = key.toLowerCase();
  if (!shift) {
    if (k === "b") return "**";
    if (k === "i") return "*";
    if (k === "e") return "`";
    return null;
  }
  if (k === "x") return "~~";
  if (k === "h") return "||";
  return null;
}

export interface Wrapped {
  text: string;
  start: number;
  end: number;
}

/** Wraps the selection (or the word "texto" when nothing is selected) and answers the wrapped part's range. */
export function wrapSelection(text: string, start: number, end: number, marker: string): Wrapped {
  const inner = start === end ? "texto" : text.slice(start, end);
  const next = text.slice(0, start) + marker + inner + marker + text.slice(end);
  return { text: next, start: start + marker.length, end: start + marker.length + inner.length };
}

export function insertAt(text: string, start: number, end: number, insert: string): Wrapped {
  const next = text.slice(0, start) + insert + text.slice(end);
  const caret = start + insert.length;
  return { text: next, start: caret, end: caret };
}

/** The user's last text message of the list, the one Arrow up edits. */
export function lastOwnText(items: ChatItem[]): ChatItem | null {
  for (let i = items.length - 1; i >= 0; i--) {
    const item = items[i]!;
    if (item.mine && item.kind === "text") return item;
  }
  return null;
}

export type FilePlan = { file: File; skip: string | null };

export function planFiles(files: File[]): FilePlan[] {
  return files.map((file) => ({ file, skip: file.size > FILE_LIMIT ? `${file.name}: o limite é 100 MB.` : null }));
}

// Scheduling --------------------------------------------------------------------------------------------

const two = (n: number) => String(n).padStart(2, "0");

/** A date as the value of a local date-time field, to the minute. */
export function localFieldValue(ts: number): string {
  const d = new Date(ts);
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}T${two(d.getHours())}:${two(d.getMinutes())}`;
}

/** The time a schedule field names, or null when it is no date or less than 30 s ahead. */
export function scheduleTime(value: string, now = Date.now()): number | null {
  const ts = new Date(value).getTime();
  if (!Number.isFinite(ts) || ts - now < SCHEDULE_MIN_AHEAD_MS) return null;
  return ts;
}

export function whenShort(ts: number): string {
  return new Intl.DateTimeFormat("pt-BR", { day: "2-digit", month: "2-digit", hour: "2-digit", minute: "2-digit" }).format(ts);
}

export function whenLong(ts: number): string {
  return new Intl.DateTimeFormat("pt-BR", {
    weekday: "short",
    day: "2-digit",
    month: "2-digit",
    hour: "2-digit",
    minute: "2-digit",
  }).format(ts);
}

export function scheduledBar(list: ScheduledMessage[]): string | null {
  if (list.length === 0) return null;
  const next = Math.min(...list.map((entry) => entry.sendAt));
  const count = list.length === 1 ? "1 mensagem agendada" : `${list.length} mensagens agendadas`;
  return `${count} · próxima ${whenShort(next)}`;
}

// Polls -------------------------------------------------------------------------------------------------

export function pollToSend(question: string, options: string[]): { question: string; answers: string[] } | null {
  const q = question.trim();
  const answers = options.map((option) => option.trim()).filter((option) => option !== "");
  if (q === "" || answers.length < 2) return null;
  return { question: q, answers };
}

// Voice messages ----------------------------------------------------------------------------------------

export function recordingFormat(supported: (type: string) => boolean): { mime: string; type: string; ext: string } {
  if (supported("audio/ogg;codecs=opus")) return { mime: "audio/ogg;codecs=opus", type: "audio/ogg", ext: "ogg" };
  return { mime: "audio/webm;codecs=opus", type: "audio/webm", ext: "webm" };
}
