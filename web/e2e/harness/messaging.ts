// What the two-client messaging scenario calls in each page: the real modules of the client, nothing
// stubbed. Items are answered as plain JSON so the scenario can compare them.
import { loginWithPassword, completeSignIn } from "../../src/auth/session";
import { getMatrixClient, ensureMatrixClient } from "../../src/matrix/session";
import { attachmentUrl, decryptAttachment, downloadMedia } from "../../src/chat/media";
import { buildMessageList, type ChatItem } from "../../src/chat/model";
import { editMessage, sendAttachment, sendText, toggleReaction } from "../../src/chat/operations";
import { startScheduledSender } from "../../src/chat/scheduledSender";
import { addScheduled, loadScheduled } from "../../src/chat/stores";

let userId = "";

function item(roomId: string, id: string): ChatItem {
  const found = buildMessageList(roomId).find((entry) => entry.id === id);
  if (!found) throw new Error(`mensagem ${id} não está na conversa`);
  return found;
}

const api = {
  async signIn(email: string, password: string) {
    const signIn = await loginWithPassword(email, password);
    await completeSignIn(signIn);
    userId = signIn.user.id;
    return userId;
  },
  async start() {
    const client = await ensureMatrixClient();
    startScheduledSender(userId);
    document.getElementById("state")!.textContent = "pronto";
    return { mxid: client.getUserId(), deviceId: client.getDeviceId() };
  },
  /** The joined room shared with the given Matrix user, if the first sync brought it. */
  roomWith(mxid: string): string | null {
    const client = getMatrixClient();
    // The direct room, the encrypted one: their squads' group rooms hold them too.
    const room = client
      ?.getRooms()
      .find((r) => r.getMyMembership() === "join" && r.getMember(mxid) !== null && r.hasEncryptionStateEvent());
    return room?.roomId ?? null;
  },
  /** The devices of `mxid` this client knows, by id. */
  async devicesOf(mxid: string): Promise<string[]> {
    const crypto = getMatrixClient()?.getCrypto();
    if (!crypto) return [];
    return [...((await crypto.getUserDeviceInfo([mxid], true)).get(mxid)?.keys() ?? [])];
  },
  async isEncrypted(roomId: string): Promise<boolean> {
    return (await getMatrixClient()?.getCrypto()?.isEncryptionEnabledInRoom(roomId)) ?? false;
  },
  /** The raw event as the homeserver holds it: type and whether the content travelled in the clear. */
  wireType(roomId: string, id: string): string | null {
    return getMatrixClient()?.getRoom(roomId)?.findEventById(id)?.getWireType() ?? null;
  },
  list(roomId: string): ChatItem[] {
    return JSON.parse(JSON.stringify(buildMessageList(roomId))) as ChatItem[];
  },
  send(roomId: string, text: string, expiresInSeconds?: number) {
    return sendText(roomId, text, expiresInSeconds ? { expiresInSeconds } : {});
  },
  reply(roomId: string, toId: string, text: string) {
    return sendText(roomId, text, { replyTo: item(roomId, toId) });
  },
  react(roomId: string, toId: string, key: string) {
    return toggleReaction(roomId, item(roomId, toId), key);
  },
  edit(roomId: string, id: string, text: string) {
    return editMessage(roomId, item(roomId, id), text);
  },
  sendImage(roomId: string, bytes: number[], name: string) {
    return sendAttachment(roomId, new Blob([new Uint8Array(bytes)], { type: "image/png" }), name);
  },
  /** The received attachment: its decrypted bytes, and the size it shows at in an image element. */
  async openImage(roomId: string, id: string): Promise<{ bytes: number[]; shown: string }> {
    const media = item(roomId, id).media;
    if (!media?.file) throw new Error("o anexo chegou sem cifra");
    const plain = await decryptAttachment(media.file, await downloadMedia(media.file.url));
    // The object address the chat view shows: an image element loads it (the page policy admits blob:).
    const image = new Image();
    await new Promise<void>((resolve, reject) => {
      image.onload = () => resolve();
      image.onerror = () => reject(new Error("a imagem não abriu"));
      void attachmentUrl(media, media.mimetype).then((url) => (image.src = url), reject);
    });
    return { bytes: [...plain], shown: `${image.naturalWidth}x${image.naturalHeight}` };
  },
  schedule(roomId: string, body: string, sendAt: number) {
    addScheduled(userId, { chatId: roomId, chatName: "teste", roomId, body, mentions: [], sendAt });
  },
  scheduledCount(): number {
    return loadScheduled(userId).length;
  },
};

(window as unknown as { __mvChat: typeof api }).__mvChat = api;
document.getElementById("state")!.textContent = "carregado";
