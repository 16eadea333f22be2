import { displayName, type User } from "../auth/user";
import { NotificationInbox } from "../notices/NotificationInbox";
import { Avatar } from "../service/Avatar";
import { Icon } from "../service/Icon";
import { TABS, TAB_ICON, TAB_LABEL, type Tab } from "./tabs";

export interface NavRailProps {
  user: User;
  tab: string;
  friendsOpen: boolean;
  onTab: (tab: Tab) => void;
  onToggleFriends: () => void;
  onSignOut: () => void;
}

export function NavRail({ user, tab, friendsOpen, onTab, onToggleFriends, onSignOut }: NavRailProps) {
  return (
    <nav className="rail" aria-label="Navegação">
      {TABS.map((name) => (
        <button
          key={name}
          type="button"
          className="rail-button"
          aria-current={tab === name ? "page" : undefined}
          onClick={() => onTab(name)}
        >
          <Icon name={TAB_ICON[name]} filled={tab === name} />
          <span className="rail-label">{TAB_LABEL[name]}</span>
        </button>
      ))}
      <div className="rail-bottom">
        <NotificationInbox />
        <button type="button" className="rail-button" aria-pressed={friendsOpen} onClick={onToggleFriends}>
          <Icon name="people" />
          <span className="rail-label">Amigos</span>
        </button>
        <div className="rail-user" title={displayName(user)}>
          <Avatar url={user.avatar_url ?? null} name={displayName(user)} size={32} />
        </div>
        <button type="button" className="rail-button" onClick={onSignOut}>
          <Icon name="logout" />
          <span className="rail-label">Sair da conta</span>
        </button>
      </div>
    </nav>
  );
}
