// The squad's chat (or one of its text channels) inside the squad page. The page draws again at every change
// of its header, lists and voice room; the chat record is made here from plain values, the same object while
// they stay, so the memoised chat view and its timeline draw nothing for the page's own changes.
import { useMemo } from "react";
import { ChatView, type ChatViewProps } from "../chat/ChatView";

export interface SquadChatPaneProps extends Omit<ChatViewProps, "chat" | "embedded"> {
  chatId: string;
  name: string;
  avatarUrl: string | null;
  memberCount: number;
  roomId: string | null;
}

export function SquadChatPane({ chatId, name, avatarUrl, memberCount, roomId, ...view }: SquadChatPaneProps) {
  const chat = useMemo(
    () => ({ id: chatId, kind: "squad", name, avatar_url: avatarUrl, member_count: memberCount, unread: 0, matrix_room_id: roomId }),
    [chatId, name, avatarUrl, memberCount, roomId],
  );
  return <ChatView chat={chat} embedded {...view} />;
}
