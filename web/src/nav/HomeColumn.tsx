import { Avatar } from "../ui/Avatar";
import { Icon } from "../ui/Icon";
import { badgeText, type ChatEntry } from "./navData";

export interface HomeColumnProps {
  tab: string;
  activeChat: string | null;
  chats: readonly ChatEntry[];
  directUnread: number;
  friendsOpen: boolean;
  onPlace: (tab: string) => void;
  onToggleFriends: () => void;
  onOpenChat: (chatId: string) => void;
  onSearch: () => void;
}

export function HomeColumn(props: HomeColumnProps) {
  const { tab, activeChat, chats, directUnread, friendsOpen, onPlace, onToggleFriends, onOpenChat, onSearch } = props;
  const direct = chats.filter((c) => c.kind === "direct");
  const place = (label: string, icon: string, target: string, active: boolean, badge = 0) => (
    <li>
      <button type="button" className="channel-button" aria-current={active ? "page" : undefined} onClick={() => onPlace(target)}>
        <Icon name={icon} size={16} />
        <span className="channel-name">{label}</span>
        {badge > 0 ? <span className="count">{badgeText(badge)}</span> : null}
      </button>
    </li>
  );
  return (
    <div className="nav-column home-column" aria-label="Navegação do início">
      <button type="button" className="search-button" onClick={onSearch}>
        <Icon name="search" size={16} />
        <span>Encontre ou comece uma conversa</span>
        <kbd>Ctrl K</kbd>
      </button>
      <ul className="channel-list">
        {place("Início", "home", "home", tab === "home")}
        <li>
          <button type="button" className="channel-button" aria-pressed={friendsOpen} onClick={onToggleFriends}>
            <Icon name="people" size={16} />
            <span className="channel-name">Amigos</span>
          </button>
        </li>
        {place("Conversas", "chat", "chats", tab === "chats" && activeChat === null, directUnread)}
        {place("Notícias", "news", "news", tab === "news")}
        {place("Agenda", "calendar", "agenda", tab === "agenda")}
      </ul>
      <section className="nav-section" aria-label="Mensagens diretas">
        <div className="nav-section-head">
          <span>Mensagens diretas</span>
          <button
            type="button"
            className="icon-button"
            title="Nova conversa (pelos amigos)"
            aria-label="Nova conversa"
            onClick={() => !friendsOpen && onToggleFriends()}
          >
            <Icon name="plus" size={14} />
          </button>
        </div>
        {direct.length === 0 ? (
          <p className="muted small">Suas conversas privadas aparecem aqui. Comece uma pelo painel de Amigos.</p>
        ) : (
          <ul className="channel-list">
            {direct.map((chat) => (
              <li key={chat.id}>
                <button
                  type="button"
                  className="channel-button direct"
                  aria-current={tab === "chats" && activeChat === chat.id ? "page" : undefined}
                  onClick={() => onOpenChat(chat.id)}
                >
                  <Avatar url={chat.avatar_url} name={chat.name} size={32} />
                  <span className={chat.unread > 0 ? "channel-name unread" : "channel-name"}>{chat.name}</span>
                  {chat.unread > 0 ? <span className="count">{badgeText(chat.unread)}</span> : null}
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}
