import { cachedListRequest } from "../auth/cachedList";
import { useEffect, useState } from "react";
import { ProfileCard, type CardAnchor } from "../profile/ProfileCard";
import { errorText } from "../service/api";
import { Avatar } from "../ui/Avatar";
import { Icon } from "../ui/Icon";
import { ChatView } from "./ChatView";
import { MarkupText } from "./MarkupText";
import { loadSaved, onSavedChange, removeSaved } from "./stores";
import { CHATS_FAILED, readChats, shortDate, splitChats, type ChatRecord } from "./timeline";
import "./chatView.css";

export const SAVED_SHOWN = 50;

export interface ChatListProps {
  ready: boolean;
  myId: string;
  chatId: string | null;
  onSelect: (chatId: string) => void;
}

function ChatRow({ chat, onSelect }: { chat: ChatRecord; onSelect: (id: string) => void }) {
  const direct = chat.kind === "direct";
  return (
    <li>
      <button type="button" className="chat-list-row" onClick={() => onSelect(chat.id)}>
        <Avatar url={chat.avatar_url} name={chat.name} size={36} square={!direct} />
        <span className="chat-list-name">
          <strong>{chat.name}</strong>
          <span className="muted">{direct ? "Conversa privada" : `Chat do squad · ${chat.member_count} membros`}</span>
        </span>
        {chat.unread > 0 ? <span className="badge">{chat.unread}</span> : null}
        <Icon name="forward" size={16} />
      </button>
    </li>
  );
}

/** The other person of a direct chat, when the service names both of their ids. */
function peerOf(chat: ChatRecord): { userId: string; matrixId: string } | null {
  if (chat.kind !== "direct" || !chat.user_id || !chat.matrix_id) return null;
  return { userId: chat.user_id, matrixId: chat.matrix_id };
}

/** An open chat; in a direct chat the other person's name opens their profile card. */
function DirectOrSquadChat({ chat, ready, myId }: { chat: ChatRecord; ready: boolean; myId: string }) {
  const [card, setCard] = useState<CardAnchor | null>(null);
  const peer = peerOf(chat);
  // Only the person the service names opens the card: a message from anyone else in the room is not theirs.
  const onAuthor = peer
    ? (sender: string, x: number, y: number) => {
        if (sender === peer.matrixId) setCard({ x, y });
      }
    : undefined;
  return (
    <>
      <ChatView chat={chat} ready={ready} myId={myId} onAuthor={onAuthor} />
      {peer && card ? <ProfileCard userId={peer.userId} anchor={card} onClose={() => setCard(null)} /> : null}
    </>
  );
}

/** A click on the saved text opens its chat, unless it was on a link, a spoiler or the caption's own button. */
function opensChat(target: EventTarget): boolean {
  return !(target instanceof Element && target.closest("a, button, [role='button']"));
}

export function ChatList({ ready, myId, chatId, onSelect }: ChatListProps) {
  const [chats, setChats] = useState<ChatRecord[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [query, setQuery] = useState("");
  const [saved, setSaved] = useState(() => loadSaved(myId));

  useEffect(() => {
    let alive = true;
    cachedListRequest("/chats").then(
      (answer) => alive && setChats(readChats(answer)),
      (e: unknown) => alive && setError(errorText(e, CHATS_FAILED)),
    );
    return () => {
      alive = false;
    };
  }, [chatId]);

  useEffect(() => {
    setSaved(loadSaved(myId));
    return onSavedChange(() => setSaved(loadSaved(myId)));
  }, [myId]);

  const open = chatId !== null ? chats?.find((c) => c.id === chatId) : undefined;
  if (open) return <DirectOrSquadChat key={open.id} chat={open} ready={ready} myId={myId} />;

  const { direct, squad } = splitChats(chats ?? [], query);
  const typed = query !== "";
  return (
    <section className="page chat-list" aria-label="Conversas">
      <header className="chat-list-head">
        <h1>Conversas</h1>
        <span className="muted">{chats ? `${chats.length} no total` : "Carregando…"}</span>
        <input
          type="search"
          aria-label="Buscar conversas"
          placeholder="Buscar uma conversa ou squad"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
      </header>
      {error ? (
        <button type="button" className="chat-line error" role="alert" onClick={() => setError(null)}>
          {error}
        </button>
      ) : null}
      <div className="chat-list-panels">
        <section className="panel" aria-label="Mensagens diretas">
          <h2>
            Mensagens diretas <span className="muted">{direct.length}</span>
          </h2>
          {direct.length === 0 ? (
            <p className="muted">{typed ? "Ninguém com esse nome." : "Abra a conversa pelo painel de Amigos."}</p>
          ) : (
            <ul>
              {direct.map((chat) => (
                <ChatRow key={chat.id} chat={chat} onSelect={onSelect} />
              ))}
            </ul>
          )}
        </section>
        <section className="panel" aria-label="Chats de squad">
          <h2>
            Chats de squad <span className="muted">{squad.length}</span>
          </h2>
          {squad.length === 0 ? (
            <p className="muted">{typed ? "Nenhum squad com esse nome." : "Crie um squad para ter um chat em grupo."}</p>
          ) : (
            <ul>
              {squad.map((chat) => (
                <ChatRow key={chat.id} chat={chat} onSelect={onSelect} />
              ))}
            </ul>
          )}
        </section>
      </div>
      <section className="panel" aria-label="Mensagens salvas">
        <h2>
          Mensagens salvas <span className="muted">{saved.length}</span>
        </h2>
        {saved.length === 0 ? (
          <p className="muted">Passe o mouse numa mensagem e clique no marcador para guardar aqui. Fica só neste PC.</p>
        ) : (
          <ul className="saved-list">
            {saved.slice(0, SAVED_SHOWN).map((entry) => (
              <li key={entry.key} className="saved-entry">
                {/* The saved text keeps its links and spoilers usable, so it sits beside the button that opens
                    the chat, not inside it; a click on the text itself opens the chat too. */}
                <div className="saved-open" onClick={(event) => opensChat(event.target) && onSelect(entry.chatId)}>
                  <button type="button" className="saved-caption muted" onClick={() => onSelect(entry.chatId)}>
                    {entry.senderName} · {entry.chatName} · {shortDate(entry.messageTs)}
                  </button>
                  <MarkupText body={entry.text} />
                </div>
                <button type="button" className="button" onClick={() => removeSaved(myId, entry.key)}>
                  Tirar das salvas
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>
    </section>
  );
}
