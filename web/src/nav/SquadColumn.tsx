import { useEffect, useReducer, useState } from "react";
import { onRoomUpdate, unreadCount } from "../matrix/session";
import { Avatar } from "../ui/Avatar";
import { Icon } from "../ui/Icon";
import type { SquadActionKind } from "../squads/actions";
import { reorderChannels } from "../squads/actions";
import { ChannelDialog } from "../squads/ChannelDialog";
import { defaultChannel, useSquadChannels } from "../squads/channelStore";
import type { Channel, ChannelKind, Peer, Squad } from "../squads/types";
import { useVoiceState, voiceLink } from "../squads/voiceLink";
import { badgeText } from "./navData";
import { SquadMenu } from "./SquadMenu";

export interface SquadColumnProps {
  squad: Squad;
  ownId: string;
  ownName: string;
  view: string;
  channelId: string | null;
  squadUnread: number;
  openView: (view: string, channelId: string | null) => void;
  onAction: (kind: SquadActionKind) => void;
}

interface DialogState {
  kind: ChannelKind;
  channel: Channel | null;
}

export function SquadColumn({ squad, ownId, ownName, view, channelId, squadUnread, openView, onAction }: SquadColumnProps) {
  const { channels, canManage, loaded } = useSquadChannels(squad.id);
  const voice = useVoiceState();
  const [menuOpen, setMenuOpen] = useState(false);
  const [dialog, setDialog] = useState<DialogState | null>(null);
  const [dragged, setDragged] = useState<Channel | null>(null);
  const [hovered, setHovered] = useState<string | null>(null);
  // Every room update may change a channel's unread count: redraw.
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => onRoomUpdate(() => redraw()), []);

  const text = channels.filter((c) => c.kind === "text");
  const voiceRooms = channels.filter((c) => c.kind === "voice");
  const defaultText = defaultChannel(channels, "text");
  const defaultVoice = defaultChannel(channels, "voice");
  const openText = (channelId ? text.find((c) => c.id === channelId) : null) ?? defaultText;

  const dragProps = (channel: Channel) =>
    canManage
      ? {
          draggable: true,
          onDragStart: () => setDragged(channel),
          onDragEnd: () => (setDragged(null), setHovered(null)),
          onDragOver: (e: React.DragEvent) => {
            if (dragged && dragged.kind === channel.kind) {
              e.preventDefault();
              setHovered(channel.id);
            }
          },
          onDragLeave: () => setHovered((h) => (h === channel.id ? null : h)),
          onDrop: (e: React.DragEvent) => {
            e.preventDefault();
            const from = dragged;
            setDragged(null);
            setHovered(null);
            if (from) void reorderChannels(squad.id, from, channel);
          },
        }
      : {};

  const textRow = (channel: Channel) => {
    const active = view === "chat" && openText?.id === channel.id;
    const unread = active ? 0 : channel.id === defaultText?.id ? squadUnread : unreadCount(channel.matrix_room_id ?? "");
    return (
      <li key={channel.id} className={hovered === channel.id ? "channel-row drop-target" : "channel-row"} {...dragProps(channel)}>
        <button
          type="button"
          className="channel-button"
          aria-current={active ? "page" : undefined}
          title={channel.topic || (canManage ? "Arraste para mudar a ordem" : undefined)}
          onClick={() => openView("chat", channel.id)}
        >
          <Icon name="hash" size={16} />
          <span className="channel-name">{channel.name}</span>
          {unread > 0 ? <span className="count">{badgeText(unread)}</span> : null}
        </button>
        {canManage ? (
          <button
            type="button"
            className="icon-button"
            title="Editar sala"
            aria-label={`Editar a sala ${channel.name}`}
            onClick={() => setDialog({ kind: "text", channel })}
          >
            <Icon name="settings" size={14} />
          </button>
        ) : null}
      </li>
    );
  };

  const voiceRow = (channel: Channel) => {
    const isDefault = channel.id === defaultVoice?.id;
    const mine = voice.squadId === squad.id && (voice.channelId ?? defaultVoice?.id) === channel.id;
    const joinedHere = mine && voice.joined;
    const joiningHere = mine && voice.joining;
    const people: Peer[] = joinedHere ? [{ id: ownId, username: ownName }, ...voice.peers] : channel.peers;
    const full = channel.user_limit !== null && people.length >= channel.user_limit && !joinedHere;
    const count =
      channel.user_limit !== null ? `${people.length}/${channel.user_limit}` : people.length > 0 ? String(people.length) : "";
    const title = full ? "Sala cheia" : joinedHere ? "Abrir a sala de voz" : `Entrar em ${channel.name}`;
    return (
      <li key={channel.id} className={hovered === channel.id ? "channel-row voice drop-target" : "channel-row voice"} {...dragProps(channel)}>
        <div className="channel-line">
          <button
            type="button"
            className="channel-button"
            aria-current={view === "voice" && mine ? "page" : undefined}
            title={title}
            disabled={joiningHere || full}
            onClick={() => {
              openView("voice", channel.id);
              if (!joinedHere) voiceLink().join(squad.id, ownId, isDefault ? null : channel.id);
            }}
          >
            <Icon name="volume" size={16} />
            <span className="channel-name">{joiningHere ? "Entrando…" : channel.name}</span>
            {count ? <span className="voice-count">{count}</span> : null}
          </button>
          {canManage ? (
            <button
              type="button"
              className="icon-button"
              title="Editar sala"
              aria-label={`Editar a sala ${channel.name}`}
              onClick={() => setDialog({ kind: "voice", channel })}
            >
              <Icon name="settings" size={14} />
            </button>
          ) : null}
        </div>
        {people.length > 0 ? (
          <ul className="voice-people" aria-label={`Na sala ${channel.name}`}>
            {people.map((p) => {
              const me = p.id === ownId;
              const marks = joinedHere;
              return (
                <li key={p.id} className={marks && voice.speaking[p.id] ? "voice-person speaking" : "voice-person"}>
                  <Avatar name={p.username} size={24} />
                  <span>{p.username}</span>
                  {marks && (me ? voice.sharing : voice.remoteSharing[p.id]) ? <span className="live">AO VIVO</span> : null}
                  {marks && me && voice.deafened ? <Icon name="headsetOff" size={14} label="Ensurdecido" /> : null}
                  {marks && !(me && voice.deafened) && (me ? !voice.micOn : voice.muted[p.id]) ? (
                    <Icon name="micOff" size={14} label="Mudo" />
                  ) : null}
                </li>
              );
            })}
          </ul>
        ) : null}
      </li>
    );
  };

  return (
    <div className="nav-column squad-column" aria-label={`Salas de ${squad.name}`}>
      <div className="squad-head">
        <button
          type="button"
          className="squad-head-button"
          aria-expanded={menuOpen}
          onClick={() => setMenuOpen((o) => !o)}
        >
          <Avatar url={squad.avatar_url} name={squad.name} size={28} square />
          <span className="squad-head-text">
            <strong>{squad.name}</strong>
            <span className="muted">{squad.member_count} membros</span>
          </span>
          <Icon name="chevronDown" size={16} />
        </button>
        <button type="button" className="icon-button" title="Convidar pessoas" aria-label="Convidar pessoas" onClick={() => onAction("invite")}>
          <Icon name="userPlus" size={16} />
        </button>
        {menuOpen ? <SquadMenu squad={squad} onClose={() => setMenuOpen(false)} onAction={onAction} /> : null}
      </div>

      <section className="nav-section" aria-label="Salas de texto">
        <div className="nav-section-head">
          <span>Salas de texto</span>
          {canManage ? (
            <button type="button" className="icon-button" title="Criar sala de texto" aria-label="Criar sala de texto" onClick={() => setDialog({ kind: "text", channel: null })}>
              <Icon name="plus" size={14} />
            </button>
          ) : null}
        </div>
        {loaded ? <ul className="channel-list">{text.map(textRow)}</ul> : <p className="muted">Carregando salas…</p>}
      </section>

      <section className="nav-section" aria-label="Salas de voz">
        <div className="nav-section-head">
          <span>Salas de voz</span>
          {canManage ? (
            <button type="button" className="icon-button" title="Criar sala de voz" aria-label="Criar sala de voz" onClick={() => setDialog({ kind: "voice", channel: null })}>
              <Icon name="plus" size={14} />
            </button>
          ) : null}
        </div>
        {loaded ? <ul className="channel-list">{voiceRooms.map(voiceRow)}</ul> : null}
      </section>

      <section className="nav-section" aria-label="Squad">
        <div className="nav-section-head">
          <span>Squad</span>
        </div>
        <ul className="channel-list">
          <li className="channel-row">
            <button type="button" className="channel-button" aria-current={view === "agenda" ? "page" : undefined} onClick={() => openView("agenda", null)}>
              <Icon name="calendar" size={16} />
              <span className="channel-name">Agenda</span>
            </button>
          </li>
          <li className="channel-row">
            <button type="button" className="channel-button" aria-current={view === "gallery" ? "page" : undefined} onClick={() => openView("gallery", null)}>
              <Icon name="image" size={16} />
              <span className="channel-name">Galeria</span>
            </button>
          </li>
        </ul>
      </section>

      {dialog ? <ChannelDialog squadId={squad.id} kind={dialog.kind} channel={dialog.channel} onClose={() => setDialog(null)} /> : null}
    </div>
  );
}
