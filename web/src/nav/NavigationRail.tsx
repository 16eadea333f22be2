import { useEffect } from "react";
import { useAppRoot } from "../ui/appContext";
import { displayName, type User } from "../auth/user";
import { NotificationInbox } from "./NotificationInbox";
import { openRoom } from "../squads/openRoom";
import { Avatar } from "../ui/Avatar";
import { Icon } from "../ui/Icon";
import type { SquadActionKind } from "../squads/actions";
import type { Squad } from "../squads/types";
import { useVoiceState, voiceLink } from "../squads/voiceLink";
import { HomeColumn } from "./HomeColumn";
import { railShortcut } from "./keys";
import { badgeText, directTotal, peopleInVoice, unreadMap, useChats, useVoicePresence } from "./navData";
import { SquadColumn } from "./SquadColumn";
import { UserMenu } from "./UserMenu";
import { VoiceCard } from "./VoiceCard";
import "./nav.css";

export interface NavigationRailProps {
  user: User;
  squads: readonly Squad[];
  friendsOpen: boolean;
  onSignOut: () => void;
}

export function NavigationRail({ user, squads, friendsOpen, onSignOut }: NavigationRailProps) {
  const root = useAppRoot();
  const { tab, selectedSquad, squadView, squadChannel, activeChat } = root.view;
  const chats = useChats(tab, activeChat);
  const presence = useVoicePresence(squads);
  const voice = useVoiceState();
  const unread = unreadMap(chats);
  const direct = directTotal(chats);
  const shown = tab === "squad" ? (squads.find((s) => s.id === selectedSquad) ?? null) : null;
  const name = displayName(user);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const target = railShortcut(event, Math.min(8, squads.length));
      if (target === null) return;
      event.preventDefault();
      if (target === "home") root.setTab("home");
      else root.openSquad(squads[target]!.id);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [squads, root]);

  const act = (kind: SquadActionKind, squadId: string) => root.squadAction(kind, squadId);

  return (
    <>
      <nav className="rail" aria-label="Navegação">
        <button
          type="button"
          className="rail-squad home"
          title="Início (Ctrl+1)"
          aria-label="Início"
          aria-current={shown === null ? "page" : undefined}
          onClick={() => root.setTab("home")}
        >
          <Icon name="home" size={22} filled={shown === null} />
          {direct > 0 ? <span className="badge">{badgeText(direct)}</span> : null}
        </button>
        <hr className="rail-separator" />
        {squads.map((squad, index) => {
          const inVoice = peopleInVoice(presence[squad.id]);
          const badge = unread[squad.id] ?? 0;
          let title = squad.name;
          if (inVoice > 0) title += ` · ${inVoice} na voz`;
          if (index < 8) title += ` (Ctrl+${index + 2})`;
          const classes = ["rail-squad"];
          if (badge > 0) classes.push("unread");
          return (
            <button
              key={squad.id}
              type="button"
              className={classes.join(" ")}
              title={title}
              aria-label={`Squad ${squad.name}`}
              aria-current={shown?.id === squad.id ? "page" : undefined}
              onClick={() => root.openSquad(squad.id)}
            >
              <Avatar url={squad.avatar_url} name={squad.name} size={46} square />
              {badge > 0 ? <span className="badge">{badgeText(badge)}</span> : null}
              {inVoice > 0 ? <span className="voice-mark" aria-hidden="true" /> : null}
            </button>
          );
        })}
        <button type="button" className="rail-squad create" title="Criar squad" aria-label="Criar squad" onClick={root.createSquad}>
          <Icon name="plus" size={22} />
        </button>
        <div className="rail-bottom">
          <NotificationInbox openRoom={(roomId) => void openRoom(roomId, root)} />
        </div>
      </nav>
      <div className="nav-side">
        {shown ? (
          <SquadColumn
            squad={shown}
            ownId={user.id}
            ownName={name}
            view={squadView}
            channelId={squadChannel}
            squadUnread={unread[shown.id] ?? 0}
            openView={(view, channelId) => root.openSquad(shown.id, view, channelId)}
            onAction={(kind) => act(kind, shown.id)}
          />
        ) : (
          <HomeColumn
            tab={tab}
            activeChat={activeChat}
            chats={chats}
            directUnread={direct}
            friendsOpen={friendsOpen}
            onPlace={(place) => root.setTab(place)}
            onToggleFriends={root.toggleFriends}
            onOpenChat={root.openChat}
            onSearch={root.openSearch}
          />
        )}
        <VoiceCard voice={voice} squads={squads} onOpen={(squadId, channelId) => root.openSquad(squadId, "voice", channelId)} />
        <div className="user-panel">
          <UserMenu
            user={user}
            onProfile={() => root.setTab("profile")}
            onSettings={() => root.setTab("settings")}
            onSignOut={onSignOut}
          />
          {voice.joined ? (
            <>
              <button
                type="button"
                className="icon-button"
                title={voice.micOn ? "Silenciar microfone" : "Ativar microfone"}
                aria-label={voice.micOn ? "Silenciar microfone" : "Ativar microfone"}
                onClick={() => {
                  const link = voiceLink();
                  if (voice.deafened) link.setDeafened(false);
                  link.setMic(!voice.micOn);
                }}
              >
                <Icon name={voice.micOn ? "mic" : "micOff"} />
              </button>
              <button
                type="button"
                className="icon-button"
                title={voice.deafened ? "Voltar a ouvir" : "Ensurdecer (não ouvir a sala)"}
                aria-label={voice.deafened ? "Voltar a ouvir" : "Ensurdecer"}
                onClick={() => voiceLink().setDeafened(!voice.deafened)}
              >
                <Icon name={voice.deafened ? "headsetOff" : "headset"} />
              </button>
            </>
          ) : null}
          <button
            type="button"
            className="icon-button"
            title="Ajustes"
            aria-label="Ajustes"
            aria-current={tab === "settings" ? "page" : undefined}
            onClick={() => root.setTab("settings")}
          >
            <Icon name="settings" />
          </button>
        </div>
      </div>
    </>
  );
}
