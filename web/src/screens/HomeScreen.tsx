// The first screen after sign-in: the greeting and three live figures, the friends online now, the squads'
// feed, and a side column with the voice rooms in use, mentions, the next match, the squads and the news.
import { OPEN_CHAT_FAILED, openDirectChat } from "../friends/openDirectChat";
import { onlineFriends, peopleSnapshot, refreshPeople, watchPeople } from "../people/peopleStore";
import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { useAppRoot } from "../ui/appContext";
import { displayName, type User } from "../auth/user";
import { markupToPlain } from "../chat/markup";
import { mentionsOfMe } from "../chat/model";
import { SquadFeed } from "../feed/SquadFeed";
import { onRoomUpdate } from "../matrix/session";
import { NewsHighlights } from "../news/NewsHighlights";
import { everyWhileShown } from "../page/visibility";
import { RedditPanel } from "../news/RedditPanel";
import { activityText } from "../presence/presets";
import { realtime } from "../realtime/realtime";
import { Avatar } from "../ui/Avatar";
import { apiRequest, errorText } from "../service/api";
import { relativeTime } from "../ui/format";
import { openRoom } from "../squads/openRoom";
import { readList, readSquad, type Squad } from "../squads/types";
import { voiceRoom } from "../voice/VoiceRoom";
import { type ActiveVoiceRoom, readActiveRooms, roomPeopleLine } from "../home/activeRooms";
import { countToday, firstName, greeting, todayText } from "../home/homeText";
import { type HomeEvent, NextMatch, readHomeEvents } from "../home/NextMatch";
import "../home/home.css";

const VOICE_EVERY_MS = 60000;

interface HomeActivity {
  events: HomeEvent[];
  counts: { online: number; playing: number };
}

interface Mention {
  roomId: string;
  roomName: string;
  sender: string;
  text: string;
  ts: number;
}

function readHomeActivity(value: Record<string, unknown>): HomeActivity {
  const counts = (typeof value.counts === "object" && value.counts !== null ? value.counts : {}) as Record<string, unknown>;
  const figure = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
  return {
    events: readHomeEvents(value.events),
    counts: { online: figure(counts.online), playing: figure(counts.playing) },
  };
}

function readMentions(): Mention[] {
  return mentionsOfMe(4).map(({ roomId, roomName, item }) => ({
    roomId,
    roomName,
    sender: item.senderName,
    text: markupToPlain(item.body).slice(0, 120),
    ts: item.ts,
  }));
}

export function HomeScreen({ user }: { user: User }) {
  const root = useAppRoot();
  const [squads, setSquads] = useState<Squad[]>([]);
  const [rooms, setRooms] = useState<ActiveVoiceRoom[]>([]);
  const [mentions, setMentions] = useState<Mention[]>(() => readMentions());
  const [error, setError] = useState<string | null>(null);

  // Activity and friends come from the one snapshot of people that the friends panel shows too.
  const people = useSyncExternalStore(watchPeople, peopleSnapshot);
  const activity = useMemo(() => (people.activityAnswer ? readHomeActivity(people.activityAnswer) : null), [people.activityAnswer]);
  const failure = people.activityFailure;
  useEffect(() => {
    setError(failure ? errorText(failure, "Não foi possível carregar as atividades.") : null);
  }, [failure]);
  const loadActivity = refreshPeople;

  useEffect(() => {
    void apiRequest("/squads")
      .then((answer) => setSquads(readList(answer.squads, readSquad)))
      .catch(() => {});
  }, []);

  useEffect(() => {
    let alive = true;
    const load = () =>
      void apiRequest("/voice/active")
        .then((answer) => alive && setRooms(readActiveRooms(answer.rooms)))
        .catch(() => {});
    load();
    // Not polled while the window is hidden: asked again the moment it is shown.
    const stopPolling = everyWhileShown(load, VOICE_EVERY_MS);
    const stop = realtime.subscribe((message) => {
      if (message.type === "voice.members") load();
    });
    return () => {
      alive = false;
      stopPolling();
      stop();
    };
  }, []);

  useEffect(() => {
    setMentions(readMentions());
    return onRoomUpdate(() => setMentions(readMentions()));
  }, []);

  const openPerson = async (userId: string) => {
    try {
      await openDirectChat(userId, root.openChat);
    } catch (failure) {
      setError(errorText(failure, OPEN_CHAT_FAILED));
    }
  };

  const joinRoom = (room: ActiveVoiceRoom) => {
    root.openSquad(room.squadId, "voice", room.channelId);
    void voiceRoom.join(room.squadId, user.id, room.channelId);
  };

  const answerEvent = async (run: () => Promise<void>) => {
    try {
      await run();
      await loadActivity();
    } catch (failure) {
      setError(errorText(failure, "Não foi possível confirmar."));
    }
  };

  const name = displayName(user);
  // "Agora" lists the friends the friends panel shows online, by the same rule, not everyone the answer carries.
  const online = useMemo(() => onlineFriends(people), [people]);
  const figure = (n: number | undefined) => (activity && n !== undefined ? String(n) : "–");
  const totalInVoice = rooms.reduce((sum, r) => sum + r.peers.length, 0);

  return (
    <div className="page home-page">
      <div className="home-main">
        <header className="home-head">
          <div>
            <p className="muted">{todayText()}</p>
            <h1>
              {greeting(new Date().getHours())}, {firstName(name)}
            </h1>
          </div>
          <div className="home-figures">
            <span>
              <strong>{figure(activity?.counts.online)}</strong> online
            </span>
            <span>
              <strong>{figure(activity?.counts.playing)}</strong> jogando
            </span>
            <span>
              <strong>{figure(activity ? countToday(activity.events.map((e) => e.start_time)) : undefined)}</strong> partidas hoje
            </span>
          </div>
        </header>
        {error ? (
          <button type="button" className="page-line error" role="alert" onClick={() => setError(null)}>
            {error}
          </button>
        ) : null}

        <section className="panel" aria-label="Agora">
          <header className="nav-section-head">
            <h2>Agora</h2>
            <span className="muted small">
              {online.length === 0 ? "Ninguém online agora" : `${online.length} ${online.length === 1 ? "amigo online" : "amigos online"}`}
            </span>
          </header>
          {online.length === 0 ? (
            <p className="muted">Quando seus amigos entrarem, eles aparecem aqui com o que estão jogando.</p>
          ) : (
            <ul className="home-people">
              {online.slice(0, 8).map((person) => (
                <li key={person.user.id}>
                  <button
                    type="button"
                    className={person.game ? "home-person playing" : "home-person"}
                    onClick={() => void openPerson(person.user.id)}
                  >
                    <Avatar url={person.user.avatar_url} name={person.user.display_name || person.user.username} size={44} />
                    <strong>{person.user.display_name || person.user.username}</strong>
                    <span className="muted small">{activityText(person)}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </section>

        <section className="home-feed">
          <h2>Feed dos squads</h2>
          <SquadFeed userName={name} userAvatar={user.avatar_url ?? null} />
        </section>
      </div>

      <aside className="home-side" aria-label="Resumo">
        {rooms.length > 0 ? (
          <section className="panel side-panel" aria-label="Na voz agora">
            <header className="nav-section-head">
              <h2>Na voz agora</h2>
              <span className="muted small">{totalInVoice} pessoas</span>
            </header>
            <ul className="side-links">
              {rooms.slice(0, 4).map((room) => (
                <li key={`${room.squadId}/${room.channelId ?? ""}`} className="home-room">
                  <Avatar url={room.squadAvatar} name={room.squadName} size={32} square />
                  <span className="home-room-text">
                    <strong>{room.channelName}</strong>
                    <span className="muted small">{roomPeopleLine(room)}</span>
                  </span>
                  <button type="button" className="button" onClick={() => joinRoom(room)}>
                    Entrar
                  </button>
                </li>
              ))}
            </ul>
          </section>
        ) : null}

        {mentions.length > 0 ? (
          <section className="panel side-panel" aria-label="Menções">
            <h2>Menções</h2>
            <ul className="side-links">
              {mentions.map((m) => (
                <li key={`${m.roomId}/${m.ts}`}>
                  <button type="button" className="home-mention" onClick={() => void openRoom(m.roomId, root)}>
                    <span className="small">
                      <strong>{m.sender}</strong>
                      <span className="muted">
                        {" "}
                        em {m.roomName} · {relativeTime(m.ts)}
                      </span>
                    </span>
                    <span>{m.text}</span>
                  </button>
                </li>
              ))}
            </ul>
          </section>
        ) : null}

        <NextMatch events={activity?.events ?? []} onAnswer={(run) => void answerEvent(run)} />

        <section className="panel side-panel" aria-label="Seus squads">
          <h2>Seus squads</h2>
          {squads.length === 0 ? (
            <p className="muted">Crie um squad pelo + na barra lateral.</p>
          ) : (
            <ul className="side-links">
              {squads.slice(0, 6).map((squad) => (
                <li key={squad.id}>
                  <button type="button" className="home-squad" onClick={() => root.openSquad(squad.id)}>
                    <Avatar url={squad.avatar_url} name={squad.name} size={40} square />
                    <span>
                      <strong>{squad.name}</strong>
                      <span className="muted small">{squad.member_count ?? 0} membros</span>
                    </span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </section>

        <NewsHighlights onOpenNews={() => root.setTab("news")} />
        <RedditPanel />
      </aside>
    </div>
  );
}
