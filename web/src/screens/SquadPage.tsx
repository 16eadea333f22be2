import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { STORED_KEYS, readText, writeText } from "../prefs/storage";
import { peopleSnapshot, watchPeople, withPresence } from "../people/peopleStore";
import { everyWhileShown } from "../page/visibility";
import { apiRequest, errorText } from "../service/api";
import { Icon } from "../ui/Icon";
import { VoiceRoomScreen } from "./VoiceRoomScreen";
import { SquadChatPane } from "./SquadChatPane";
import { MediaGallery } from "../chat/MediaGallery";
import type { SquadActionKind } from "../squads/actions";
import { AddMemberDialog } from "../squads/AddMemberDialog";
import { defaultChannel, useSquadChannels } from "../squads/channelStore";
import { CreateSquadDialog } from "../squads/CreateSquadDialog";
import { RSVP_CHOICES, eventStart, eventTitle, nextEvent, readEvents, rsvp, type RsvpStatus, type SquadEvent } from "../squads/events";
import { MemberList } from "../squads/MemberList";
import { colourMap, memberColour } from "../squads/members";
import { ProfileCard } from "../profile/ProfileCard";
import { SquadAgenda } from "../events/SquadAgenda";
import { BipSoundPanel } from "../bip/BipSoundPanel";
import { BUILTIN_BIP, type BipSound } from "../bip/bipRules";
import { sendBipFromPage } from "../bip/sendFromPage";
import { readList, readMember, readSquad, type Channel, type Member, type Squad } from "../squads/types";
import { useSameValue } from "../ui/useSameValue";
import { useVoiceFields, voiceLink, type VoiceView } from "../squads/voiceLink";
import "../squads/squads.css";

/** The narrowest window (CSS pixels) that keeps the member list beside the chat by default. */
const MEMBERS_BESIDE_FROM = 1180;

// The member list re-reads who belongs to the squad this often while it shows; who of them is online comes
// from the one picture of people every screen shares, for everyone it carries. A hidden window is not
// polled: the list is read again the moment it is shown.
export const MEMBERS_POLL_MS = 15000;
const FALLBACK = "Ação não concluída.";

export interface SquadPageProps {
  ownId: string;
  ownName: string;
  view: string;
  channelId: string | null;
  selectedSquadId: string | null;
  createRequest: number;
  newEventRequest: number;
  onView: (squadId: string, view: string, channelId: string | null) => void;
  onSquadAction: (kind: SquadActionKind, squadId: string) => void;
  onSquadsChanged: () => void;
  onSquadCreated: (squadId: string) => void;
  messagingReady?: boolean;
}

interface ChatEntry {
  id: string;
  matrix_room_id: string | null;
}

type SquadChat = "loading" | "none" | ChatEntry;

// What the page shows of the voice room: where the user is and how many are with them. Who speaks, the
// stream's statistics and the rest of the room's updates are the voice view's own and do not redraw the page.
const squadVoice = (v: VoiceView) => ({
  squadId: v.squadId,
  channelId: v.channelId,
  joined: v.joined,
  joining: v.joining,
  peerCount: v.peers.length,
});

export function SquadPage(props: SquadPageProps) {
  const { ownId, view, channelId, selectedSquadId, createRequest } = props;
  const [squads, setSquads] = useState<Squad[]>([]);
  const [shown, setShown] = useState<Squad | null>(null);
  const [members, setMembers] = useState<Member[]>([]);
  const [authorCard, setAuthorCard] = useState<{ member: Member; x: number; y: number } | null>(null);
  const [events, setEvents] = useState<SquadEvent[]>([]);
  const [chat, setChat] = useState<SquadChat>("loading");
  const activity = useSyncExternalStore(watchPeople, peopleSnapshot).activity;
  const shownMembers = useMemo(() => withPresence(members, activity), [members, activity]);
  // Without a choice of the person's own, the member list shows where the window leaves the chat room for it.
  const [membersShown, setMembersShown] = useState(() => {
    const stored = readText(STORED_KEYS.membersPanel);
    return stored === "open" || (stored !== "closed" && window.innerWidth > MEMBERS_BESIDE_FROM);
  });
  const [sideChat, setSideChat] = useState(() => readText(STORED_KEYS.voiceChat) !== "0");
  const [success, setSuccess] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const [adding, setAdding] = useState(false);
  const [reloadKey, setReloadKey] = useState(0);
  const [answering, setAnswering] = useState(false);
  const [openedAt] = useState(() => Date.now());
  const [bipSound, setBipSound] = useState<BipSound>(BUILTIN_BIP);
  const successTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const voice = useVoiceFields(squadVoice);
  const { channels } = useSquadChannels(shown?.id ?? null);

  const flash = (text: string) => {
    setSuccess(text);
    if (successTimer.current) clearTimeout(successTimer.current);
    successTimer.current = setTimeout(() => setSuccess(null), 3000);
  };
  useEffect(() => () => void (successTimer.current && clearTimeout(successTimer.current)), []);

  // The member list is re-read every few seconds as a new array: the chat gets the same names, colours and
  // card opener for as long as the squad's members stay the same.
  const sameMembers = useSameValue(members);
  const nameColors = useMemo(() => colourMap(sameMembers), [sameMembers]);
  const people = useMemo(() => {
    const known: Record<string, { name: string; avatarUrl: string | null }> = {};
    for (const m of sameMembers) if (m.matrix_id) known[m.matrix_id] = { name: m.display_name || m.username, avatarUrl: m.avatar_url };
    return known;
  }, [sameMembers]);
  const openAuthor = useCallback(
    (sender: string, x: number, y: number) => {
      const member = sameMembers.find((m) => m.matrix_id === sender);
      if (member) setAuthorCard({ member, x, y });
    },
    [sameMembers],
  );

  // Each new request of the rail opens the dialog, also when the page is already shown.
  useEffect(() => {
    if (createRequest > 0) setCreating(true);
  }, [createRequest]);

  const loadSquads = () =>
    apiRequest("/squads").then(
      (answer) => {
        const list = readList(answer.squads, readSquad);
        setSquads(list);
        return list;
      },
      (e) => {
        setError(errorText(e, FALLBACK));
        return null;
      },
    );

  useEffect(() => {
    void loadSquads().then((list) => {
      if (!list) return;
      setShown((current) => list.find((s) => s.id === selectedSquadId) ?? list.find((s) => s.id === current?.id) ?? list[0] ?? null);
    });
  }, []);

  useEffect(() => {
    const match = squads.find((s) => s.id === selectedSquadId);
    if (match) setShown(match);
  }, [selectedSquadId, squads]);

  const shownId = shown?.id ?? null;
  // Another squad starts empty; a reload of the same one keeps its lists until the answers replace them.
  useEffect(() => {
    setMembers([]);
    setAuthorCard(null);
    setEvents([]);
  }, [shownId]);
  useEffect(() => {
    if (!shownId) return;
    let alive = true;
    const path = `/squads/${encodeURIComponent(shownId)}`;
    apiRequest(`${path}/members`).then(
      (a) => alive && setMembers(readList(a.members, readMember)),
      () => alive && setMembers([]),
    );
    apiRequest(`${path}/events`).then(
      (a) => alive && setEvents(readEvents(a.events)),
      () => alive && setEvents([]),
    );
    return () => {
      alive = false;
    };
  }, [shownId, reloadKey]);

  useEffect(() => {
    if (!shownId) return;
    const path = `/squads/${encodeURIComponent(shownId)}/members`;
    let alive = true;
    const stopPolling = everyWhileShown(() => {
      apiRequest(path).then(
        (a) => alive && setMembers(readList(a.members, readMember)),
        () => {}, // a failed re-read keeps the list as it was
      );
    }, MEMBERS_POLL_MS);
    return () => {
      alive = false;
      stopPolling();
    };
  }, [shownId]);

  useEffect(() => {
    if (!shownId) return;
    let alive = true;
    setChat("loading");
    apiRequest("/chats").then(
      (answer) => {
        if (!alive) return;
        const list = Array.isArray(answer.chats) ? (answer.chats as Record<string, unknown>[]) : [];
        const entry = list.find((c) => c && String(c.id) === shownId);
        setChat(
          entry ? { id: shownId, matrix_room_id: typeof entry.matrix_room_id === "string" ? entry.matrix_room_id : null } : "none",
        );
      },
      () => alive && setChat("none"),
    );
    return () => {
      alive = false;
    };
  }, [shownId]);

  const dialogs = (
    <>
      {creating ? (
        <CreateSquadDialog
          onClose={() => setCreating(false)}
          onError={setError}
          onCreated={(id) => {
            flash("Squad criado.");
            void loadSquads();
            props.onSquadsChanged();
            if (id) props.onSquadCreated(id);
          }}
        />
      ) : null}
      {adding && shown ? (
        <AddMemberDialog
          squad={shown}
          onClose={() => setAdding(false)}
          onError={setError}
          onAdded={(name) => {
            flash(`${name} entrou no squad.`);
            setReloadKey((k) => k + 1);
          }}
        />
      ) : null}
    </>
  );
  const lines = (
    <>
      {success ? <p className="page-line ok" role="status">{success}</p> : null}
      {error ? (
        <button type="button" className="page-line error" role="alert" onClick={() => setError(null)}>
          {error}
        </button>
      ) : null}
    </>
  );

  if (!shown) {
    return (
      <section className="page">
        {lines}
        <div className="empty-state">
          <Icon name="shield" size={36} />
          <h1>Crie ou escolha um squad</h1>
          <p className="muted">Squads juntam conversa, sala de voz e agenda de partidas.</p>
          <button type="button" className="button primary" onClick={() => setCreating(true)}>
            Criar squad
          </button>
        </div>
        {dialogs}
      </section>
    );
  }

  const squad = shown;
  const textChannels = channels.filter((c) => c.kind === "text");
  const voiceChannels = channels.filter((c) => c.kind === "voice");
  const defaultText = defaultChannel(channels, "text");
  const defaultVoice = defaultChannel(channels, "voice");
  const textChannel: Channel | null = textChannels.find((c) => c.id === channelId) ?? defaultText;
  const voiceChannel: Channel | null = voiceChannels.find((c) => c.id === channelId) ?? defaultVoice;
  const inThisSquad = voice.squadId === squad.id && voice.joined;
  const joiningThisSquad = voice.squadId === squad.id && voice.joining;
  const inThisVoice =
    inThisSquad && voiceChannel !== null && (voice.channelId ?? defaultVoice?.id) === voiceChannel.id;
  const ownMember = members.find((m) => m.id === ownId);
  const manager = ownMember?.role === "OWNER" || ownMember?.role === "ADMIN";

  const voiceIds = new Set<string>();
  for (const c of voiceChannels) for (const p of c.peers) voiceIds.add(p.id);
  if (inThisSquad) voiceIds.add(ownId);

  const ready = props.messagingReady ?? false;
  // The squad's own chat, or one of its text channels.
  const chatPane = (key: string, chatId: string, name: string, roomId: string | null) => (
    <SquadChatPane key={key} chatId={chatId} name={name} avatarUrl={squad.avatar_url} memberCount={members.length} roomId={roomId} ready={ready} myId={ownId} nameColors={nameColors} people={people} onAuthor={openAuthor} />
  );

  let icon = "hash";
  let title = textChannel?.name ?? "geral";
  let subtitle = textChannel?.topic || `Sala de texto do ${squad.name}`;
  if (view === "voice") {
    icon = "volume";
    title = voiceChannel?.name ?? "Sala de voz";
    subtitle = inThisVoice
      ? `${voice.peerCount + 1} na chamada`
      : voiceChannel?.topic || "Você não está nesta sala";
  } else if (view === "gallery") {
    icon = "image";
    title = "Galeria";
    subtitle = "Fotos, vídeos e arquivos do chat";
  } else if (view === "agenda") {
    icon = "calendar";
    title = "Agenda";
    subtitle = `${events.length} partida(s) marcada(s)`;
  }

  // An answer reloads the squad's members and events, whose counts the service keeps.
  const answer = async (event: SquadEvent, status: RsvpStatus) => {
    setAnswering(true);
    try {
      await rsvp(event, status);
      setReloadKey((k) => k + 1);
    } catch (e) {
      setError(errorText(e, FALLBACK));
    } finally {
      setAnswering(false);
    }
  };

  const joinVoice = () => {
    const channel = voiceChannel ?? defaultVoice;
    props.onView(squad.id, "voice", channel?.id ?? null);
    voiceLink().join(squad.id, ownId, channel && channel.id !== defaultVoice?.id ? channel.id : null);
  };

  let body;
  if (view === "voice") {
    body = (
      <>
        <VoiceRoomScreen squadId={squad.id} squadName={squad.name} ownId={ownId} ownName={props.ownName} chatRoomId={sideChat && chat !== "loading" && chat !== "none" ? chat.matrix_room_id : null} channelId={voiceChannel && voiceChannel.id !== defaultVoice?.id ? voiceChannel.id : null} channelName={voiceChannel?.name ?? null} />
        {sideChat && chat !== "loading" && chat !== "none" ? (
          <aside className="panel" aria-label={defaultText?.name ?? "geral"}>
            <div className="nav-section-head">
              <strong>{defaultText?.name ?? "geral"}</strong>
              <button type="button" className="icon-button" aria-label="Esconder o chat" onClick={() => (setSideChat(false), writeText(STORED_KEYS.voiceChat, "0"))}>
                <Icon name="close" size={14} />
              </button>
            </div>
            {chatPane(chat.matrix_room_id ?? squad.id, squad.id, squad.name, chat.matrix_room_id)}
          </aside>
        ) : null}
      </>
    );
  } else if (view === "gallery") {
    body = <MediaGallery roomId={chat !== "loading" && chat !== "none" ? chat.matrix_room_id : null} ready={ready} />;
  } else if (view === "agenda") {
    body = <SquadAgenda squadId={squad.id} reloadKey={reloadKey} openedAt={openedAt} newEventRequest={props.newEventRequest} onChanged={() => setReloadKey((k) => k + 1)} onSuccess={flash} onError={setError} side={<BipSoundPanel sound={bipSound} onSound={setBipSound} onSend={() => void sendBipFromPage(squad.id, bipSound, flash, setError)} onSuccess={flash} onError={setError} />} />;
  } else {
    const next = nextEvent(events);
    const ownRoom = textChannel && textChannel.matrix_room_id && (textChannel.id !== defaultText?.id || chat === "none");
    body = (
      <>
        {next ? (
          <section className="panel next-event" aria-label="Próxima partida">
            <strong>{eventTitle(next)}</strong>
            <span className="muted">
              {eventStart(next.start_time)} · {next.confirmed_count}/{next.max_slots} confirmados
            </span>
            <span className="rsvp" role="group" aria-label="Sua resposta">
              {RSVP_CHOICES.map((choice) => (
                <button
                  key={choice.status}
                  type="button"
                  className="button"
                  aria-pressed={next.my_status === choice.status}
                  disabled={answering}
                  onClick={() => void answer(next, choice.status)}
                >
                  {choice.label}
                </button>
              ))}
            </span>
            <button type="button" className="button" onClick={() => props.onView(squad.id, "agenda", null)}>
              Agenda
            </button>
          </section>
        ) : null}
        {ownRoom || (chat !== "loading" && chat !== "none") ? (
          <div aria-label={ownRoom ? `#${textChannel!.name}` : squad.name}>
            {ownRoom ? (
              chatPane(textChannel!.id, textChannel!.id, `#${textChannel!.name}`, textChannel!.matrix_room_id)
            ) : (
              chatPane(squad.id, squad.id, squad.name, chat !== "loading" && chat !== "none" ? chat.matrix_room_id : null)
            )}
          </div>
        ) : chat === "loading" ? (
          <div className="empty-state">
            <p className="muted">Carregando o chat…</p>
          </div>
        ) : (
          <div className="empty-state">
            <h2>Chat indisponível</h2>
            <p className="muted">Este squad ainda não tem sala de conversa. Tente de novo em instantes.</p>
          </div>
        )}
      </>
    );
  }

  return (
    <div className={membersShown ? "squad-page" : "squad-page no-members"}>
      <section className="squad-main" aria-label={squad.name}>
        <header className="squad-bar">
          <div className="squad-bar-title">
            <Icon name={icon} size={20} />
            <div>
              <h1>{title}</h1>
              <p>{subtitle}</p>
            </div>
          </div>
          {view === "voice" ? (
            <>
              <button type="button" className="button" onClick={() => props.onSquadAction("voice", squad.id)}>
                Chamar pessoas
              </button>
              <button
                type="button"
                className="icon-button"
                aria-label="Chat ao lado da sala"
                aria-pressed={sideChat}
                title={sideChat ? "Esconder o chat ao lado" : "Mostrar o chat ao lado"}
                onClick={() => {
                  writeText(STORED_KEYS.voiceChat, sideChat ? "0" : "1");
                  setSideChat(!sideChat);
                }}
              >
                <Icon name="chat" />
              </button>
            </>
          ) : inThisSquad ? (
            <button type="button" className="button" onClick={() => props.onView(squad.id, "voice", voice.channelId)}>
              Abrir a sala
            </button>
          ) : (
            <button type="button" className="button" disabled={joiningThisSquad} onClick={joinVoice}>
              {joiningThisSquad ? "Entrando…" : "Entrar na voz"}
            </button>
          )}
          <button
            type="button"
            className="icon-button"
            title="Mandar bip para o squad"
            aria-label="Mandar bip"
            onClick={() => void sendBipFromPage(squad.id, bipSound, flash, setError)}
          >
            <Icon name="bolt" />
          </button>
          <button type="button" className="button" onClick={() => props.onSquadAction("event", squad.id)}>
            Nova partida
          </button>
          <button
            type="button"
            className="icon-button"
            aria-label="Lista de membros"
            aria-pressed={membersShown}
            title={membersShown ? "Esconder membros" : "Mostrar membros"}
            onClick={() => {
              writeText(STORED_KEYS.membersPanel, membersShown ? "closed" : "open");
              setMembersShown(!membersShown);
            }}
          >
            <Icon name="people" />
          </button>
        </header>
        {lines}
        <div className="squad-view">{body}</div>
      </section>
      {membersShown ? (
        <MemberList
          members={shownMembers}
          voiceIds={voiceIds}
          activity={activity}
          ownId={ownId}
          canManage={manager}
          onAdd={() => setAdding(true)}
          onInvite={() => props.onSquadAction("invite", squad.id)}
          onManage={() => props.onSquadAction("settings", squad.id)}
        />
      ) : null}
      {dialogs}
      {authorCard ? (
        <ProfileCard
          userId={authorCard.member.id}
          roles={authorCard.member.roles}
          level={authorCard.member.role}
          colour={memberColour(authorCard.member)}
          anchor={{ x: authorCard.x, y: authorCard.y }}
          onClose={() => setAuthorCard(null)}
        />
      ) : null}
    </div>
  );
}
