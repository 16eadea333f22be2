// Every change the user makes to a chat is one Matrix event sent by one operation here. The content builders
// are plain functions so what goes on the wire is checked apart from the client.
import { escapeHtml, hasMarkup, markupToHtml } from "./markup";
import { prepareUpload, probeMedia } from "./media";
import { EXPIRES_KEY, pinnedEventIds, redactAsRemoval, requireMatrixClient, sendChatEvent, type ChatItem } from "./model";

export interface SendTextOptions {
  replyTo?: Pick<ChatItem, "id" | "sender" | "senderName" | "body">;
  mentions?: string[];
  room?: boolean;
  expiresInSeconds?: number;
}

type Content = Record<string, unknown>;

const HTML_FORMAT = "org.matrix.custom.html";

function permalink(...parts: string[]): string {
  return `https://matrix.to/#/${parts.map(encodeURIComponent).join("/")}`;
}

export function buildTextContent(roomId: string, text: string, options: SendTextOptions = {}, now = Date.now()): Content {
  const content: Content = { msgtype: "m.text", body: text };
  if (hasMarkup(text)) {
    content.format = HTML_FORMAT;
    content.formatted_body = markupToHtml(text);
  }
  if (options.expiresInSeconds) content[EXPIRES_KEY] = now + options.expiresInSeconds * 1000;
  const mentions = options.mentions ?? [];
  if (mentions.length > 0 || options.room) {
    const block: Content = {};
    if (mentions.length > 0) block.user_ids = mentions;
    if (options.room) block.room = true;
    content["m.mentions"] = block;
  }
  const reply = options.replyTo;
  if (reply) {
    const quoted = reply.body
      .split("\n")
      .map((line, index) => (index === 0 ? `> <${reply.sender}> ${line}` : `> ${line}`))
      .join("\n");
    content.body = `${quoted}\n\n${text}`;
    content.format = HTML_FORMAT;
    content.formatted_body =
      `<mx-reply><blockquote><a href="${permalink(roomId, reply.id)}">Em resposta a</a> ` +
      `<a href="${permalink(reply.sender)}">${escapeHtml(reply.senderName)}</a><br/>` +
      `${escapeHtml(reply.body)}</blockquote></mx-reply>${markupToHtml(text)}`;
    content["m.relates_to"] = { "m.in_reply_to": { event_id: reply.id } };
  }
  return content;
}

export function sendText(roomId: string, text: string, options: SendTextOptions = {}): Promise<string> {
  return sendChatEvent(roomId, "m.room.message", buildTextContent(roomId, text, options));
}

export function attachmentMsgtype(type: string): string {
  if (type.startsWith("image/")) return "m.image";
  if (type.startsWith("video/")) return "m.video";
  if (type.startsWith("audio/")) return "m.audio";
  return "m.file";
}

export async function sendAttachment(roomId: string, file: Blob, name: string, voice = false): Promise<string> {
  const client = requireMatrixClient();
  const encrypt = (await client.getCrypto()?.isEncryptionEnabledInRoom(roomId)) ?? false;
  const type = file.type || "application/octet-stream";
  const probe = await probeMedia(file);
  const upload = await prepareUpload(file, name, encrypt);
  const info: Content = { mimetype: type, size: file.size };
  if (probe.w !== undefined) {
    info.w = probe.w;
    if (probe.h !== undefined) info.h = probe.h;
  }
  if (probe.duration !== undefined) info.duration = probe.duration;
  const content: Content = { msgtype: attachmentMsgtype(type), body: name, info };
  if (upload.file) content.file = upload.file;
  else content.url = upload.url;
  if (voice) {
    content["org.matrix.msc3245.voice"] = {};
    content["org.matrix.msc1767.audio"] = { duration: probe.duration ?? 0 };
  }
  return sendChatEvent(roomId, "m.room.message", content);
}

export async function toggleReaction(roomId: string, item: ChatItem, key: string): Promise<void> {
  const own = item.reactions.find((reaction) => reaction.key === key)?.mine;
  if (own) {
    await redactAsRemoval(requireMatrixClient(), roomId, own, "reaction");
    return;
  }
  await sendChatEvent(roomId, "m.room.message", {
    body: key,
    "m.relates_to": { rel_type: "m.annotation", event_id: item.id, key },
  });
}

export function buildEditContent(item: Pick<ChatItem, "id">, text: string): Content {
  const replacement: Content = { msgtype: "m.text", body: text };
  if (hasMarkup(text)) {
    replacement.format = HTML_FORMAT;
    replacement.formatted_body = markupToHtml(text);
  }
  return {
    msgtype: "m.text",
    body: `* ${text}`,
    "m.new_content": replacement,
    "m.relates_to": { rel_type: "m.replace", event_id: item.id },
  };
}

export async function editMessage(roomId: string, item: ChatItem, text: string): Promise<void> {
  await sendChatEvent(roomId, "m.room.message", buildEditContent(item, text));
}

export const DELETE_REFUSED = "Você não tem permissão para apagar esta mensagem.";

// The homeserver's refusal comes in its own language; the user reads why in the client's.
function refusedByServer(error: unknown): boolean {
  if (typeof error !== "object" || error === null) return false;
  const { httpStatus, errcode } = error as { httpStatus?: unknown; errcode?: unknown };
  return httpStatus === 403 || errcode === "M_FORBIDDEN";
}

export async function deleteMessage(roomId: string, item: ChatItem): Promise<void> {
  try {
    await requireMatrixClient().redactEvent(roomId, item.id);
  } catch (error) {
    if (refusedByServer(error)) throw new Error(DELETE_REFUSED);
    throw error;
  }
}

export function buildPollContent(question: string, answers: string[]): Content {
  const list = answers.map((body, index) => ({ id: String(index + 1), body }));
  const fallback = [question, ...list.map((answer) => `${answer.id}. ${answer.body}`)].join("\n");
  return {
    "m.poll.start": {
      question: { body: question },
      answers: list,
      kind: "m.poll.disclosed",
      max_selections: 1,
    },
    "m.text": fallback,
    body: fallback,
    msgtype: "m.text",
  };
}

export async function startPoll(roomId: string, question: string, answers: string[]): Promise<string> {
  return sendChatEvent(roomId, "m.poll.start", buildPollContent(question, answers));
}

export async function votePoll(roomId: string, pollId: string, answerId: string): Promise<void> {
  await sendChatEvent(roomId, "m.poll.response", {
    "m.relates_to": { rel_type: "m.reference", event_id: pollId },
    "m.selections": [answerId],
    body: answerId,
  });
}

export async function endPoll(roomId: string, pollId: string): Promise<void> {
  await sendChatEvent(roomId, "m.poll.end", {
    "m.relates_to": { rel_type: "m.reference", event_id: pollId },
    "m.text": "Enquete encerrada",
    body: "Enquete encerrada",
  });
}

export function togglePinned(list: string[], eventId: string): string[] {
  return list.includes(eventId) ? list.filter((id) => id !== eventId) : [...list, eventId];
}

export async function togglePin(roomId: string, eventId: string): Promise<void> {
  const client = requireMatrixClient();
  const pinned = togglePinned(pinnedEventIds(roomId), eventId);
  const sendState = client.sendStateEvent.bind(client) as unknown as (
    roomId: string,
    type: string,
    content: Content,
    stateKey: string,
  ) => Promise<unknown>;
  await sendState(roomId, "m.room.pinned_events", { pinned }, "");
}

export const FORWARD_NOT_FOUND = "Mensagem não encontrada.";
export const FORWARD_ENCRYPTED_ONLY = "Encaminhe anexos cifrados só para conversas protegidas.";

/** The content of a forwarded copy; fails when an encrypted upload would go to an unencrypted room. */
export function buildForwardContent(original: Content, item: Pick<ChatItem, "body" | "edited">, targetEncrypted: boolean): Content {
  const copy: Content = { ...original };
  delete copy["m.relates_to"];
  if (item.edited) {
    copy.body = item.body;
    delete copy.format;
    delete copy.formatted_body;
  }
  if (typeof copy.file === "object" && copy.file !== null && !targetEncrypted) throw new Error(FORWARD_ENCRYPTED_ONLY);
  return copy;
}

export async function forwardMessage(sourceRoomId: string, item: ChatItem, targetRoomId: string): Promise<string> {
  const client = requireMatrixClient();
  const room = client.getRoom(sourceRoomId);
  // A message of the user's that the homeserver took but has not handed back yet is still among those on their way.
  const event =
    room
      ?.getLiveTimeline()
      .getEvents()
      .find((candidate) => candidate.getId() === item.id) ?? room?.getPendingEvent(item.id);
  if (!event) throw new Error(FORWARD_NOT_FOUND);
  const targetEncrypted = (await client.getCrypto()?.isEncryptionEnabledInRoom(targetRoomId)) ?? false;
  const copy = buildForwardContent(event.getContent() as Content, item, targetEncrypted);
  return sendChatEvent(targetRoomId, event.getType() === "m.sticker" ? "m.sticker" : "m.room.message", copy);
}
