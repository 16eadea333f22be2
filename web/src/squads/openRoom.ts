// Shows the conversation of a messaging room: a squad channel's chat, else the chat the service names.
import { apiRequest } from "../service/api";
import { channelStore, defaultChannel } from "./channelStore";

export interface RoomTargets {
  openSquad: (squadId: string, view?: string, channelId?: string | null) => void;
  openChat: (chatId: string) => void;
}

export async function openRoom(roomId: string, targets: RoomTargets): Promise<void> {
  const found = channelStore.channelForRoom(roomId);
  if (found) {
    const isDefault = defaultChannel(channelStore.channelsOf(found.squadId), "text")?.id === found.channel.id;
    targets.openSquad(found.squadId, "chat", isDefault ? null : found.channel.id);
    return;
  }
  let chats: unknown;
  try {
    chats = (await apiRequest("/chats")).chats;
  } catch {
    return;
  }
  if (!Array.isArray(chats)) return;
  const chat = chats.find((c) => typeof c === "object" && c !== null && (c as Record<string, unknown>).matrix_room_id === roomId) as
    | Record<string, unknown>
    | undefined;
  if (!chat || (typeof chat.id !== "string" && typeof chat.id !== "number")) return;
  if (chat.kind === "direct") targets.openChat(String(chat.id));
  else targets.openSquad(String(chat.id), "chat", null);
}
