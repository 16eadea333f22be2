// Opens (creating when needed) the direct conversation with one person.
import { apiRequest } from "../service/api";

export const OPEN_CHAT_FAILED = "Não foi possível abrir a conversa.";

/** Asks the service for the conversation with `userId` and hands its id to `open` (the conversations tab). */
export async function openDirectChat(userId: string, open: (chatId: string) => void): Promise<void> {
  const answer = await apiRequest<{ chat?: { id?: unknown } }>("/direct-chats", { method: "POST", body: { userId } });
  const chatId = answer.chat?.id;
  if (typeof chatId !== "string" && typeof chatId !== "number") throw new Error(OPEN_CHAT_FAILED);
  open(String(chatId));
}
