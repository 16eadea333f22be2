import { useCallback, useEffect, useState } from "react";
import { Avatar } from "../ui/Avatar";
import { apiRequest } from "../service/api";
import { mediaUrl } from "../ui/format";
import { showError, showToast } from "../notices/toast";
import { eventTitle, rsvp, type RsvpStatus } from "../squads/events";
import type { Squad } from "../squads/types";
import { clock, dayStrip, durationOf, eventTimes, groupByDay, isLive, localDayKey, localInputValue, readLocalInput, slotPips } from "../events/agendaRules";
import { readTimeline, upcomingEvents, type AgendaEvent, type TimelineEntry } from "../events/agendaEvents";
import { EMPTY_HINT } from "../events/SquadAgenda";
import { RsvpButtons } from "../events/RsvpButtons";
import "../events/events.css";

const BUSY_HOURS = [1, 2, 3, 4, 6, 8, 12, 24];
const HOUR = 3600_000;

export interface AgendaScreenProps {
  squads: readonly Squad[];
  onNewEvent: (squadId: string) => void;
  onOpenSquad: (squadId: string) => void;
}

function Next24h({ squads }: { squads: readonly Squad[] }) {
  const [squadId, setSquadId] = useState<string | null>(squads[0]?.id ?? null);
  const [entries, setEntries] = useState<TimelineEntry[] | null>(null);
  const chosen = squads.some((s) => s.id === squadId) ? squadId : (squads[0]?.id ?? null);

  useEffect(() => {
    if (!chosen) return;
    let alive = true;
    setEntries(null);
    const now = Date.now();
    const from = encodeURIComponent(new Date(now).toISOString());
    const to = encodeURIComponent(new Date(now + 24 * HOUR).toISOString());
    apiRequest(`/squads/${encodeURIComponent(chosen)}/timeline?from=${from}&to=${to}`).then(
      (a) => alive && setEntries(readTimeline(a.timeline)),
      () => alive && setEntries([]),
    );
    return () => {
      alive = false;
    };
  }, [chosen]);

  return (
    <section className="panel" aria-label="Próximas 24 h">
      <h2>Próximas 24 h</h2>
      <label className="field">
        <span>Squad</span>
        <select value={chosen ?? ""} onChange={(e) => setSquadId(e.target.value)}>
          {squads.map((s) => (
            <option key={s.id} value={s.id}>
              {s.name}
            </option>
          ))}
        </select>
      </label>
      {chosen === null ? null : entries === null ? (
        <p className="muted">Carregando…</p>
      ) : entries.length === 0 ? (
        <p className="muted">Ninguém marcou compromisso. Boa hora para jogar!</p>
      ) : (
        <ul className="timeline">
          {entries.slice(0, 12).map((entry) => (
            <li key={entry.id}>
              <Avatar name={entry.name} size={24} />
              <strong>{entry.name}</strong>
              <span className="muted">{entry.type === "busy" ? "Ocupado" : (entry.label ?? "Em partida")}</span>
              <span>
                {clock(entry.start_time)}–{clock(entry.end_time)}
              </span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function BusyForm() {
  const [start, setStart] = useState(() => localInputValue(Date.now() + HOUR));
  const [hours, setHours] = useState(2);
  const [busy, setBusy] = useState(false);
  const mark = async () => {
    const at = readLocalInput(start);
    if (at === null) return;
    setBusy(true);
    try {
      await apiRequest("/availability", { method: "POST", body: eventTimes(at, hours * 60) });
      showToast("Horário marcado como ocupado. O squad vê no radar.");
    } catch (e) {
      showError(e);
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="panel" aria-label="Estou ocupado">
      <h2>Estou ocupado</h2>
      <p className="muted">Avisa o squad que você não pode nesse horário (aparece no radar e nas sugestões de horário).</p>
      <label className="field">
        <span>A partir de</span>
        <input type="datetime-local" value={start} onChange={(e) => setStart(e.target.value)} />
      </label>
      <label className="field">
        <span>Por</span>
        <select value={hours} onChange={(e) => setHours(Number(e.target.value))}>
          {BUSY_HOURS.map((h) => (
            <option key={h} value={h}>
              {h} h
            </option>
          ))}
        </select>
      </label>
      <button type="button" className="button" disabled={busy || readLocalInput(start) === null} onClick={() => void mark()}>
        Marcar como ocupado
      </button>
    </section>
  );
}

export default function AgendaScreen({ squads, onNewEvent, onOpenSquad }: AgendaScreenProps) {
  const [events, setEvents] = useState<AgendaEvent[] | null>(null);
  const [day, setDay] = useState<string | null>(null);
  const [choosing, setChoosing] = useState(false);
  const [busy, setBusy] = useState(false);

  const load = useCallback(async () => {
    try {
      setEvents(await upcomingEvents());
    } catch (e) {
      showError(e);
      setEvents([]);
    }
  }, []);
  useEffect(() => void load(), [load]);

  const answer = async (event: AgendaEvent, status: RsvpStatus) => {
    setBusy(true);
    try {
      await rsvp(event, status);
      await load();
    } catch (e) {
      showError(e);
    } finally {
      setBusy(false);
    }
  };

  const list = events ?? [];
  const now = Date.now();
  const shown = day === null ? list : list.filter((e) => localDayKey(Date.parse(e.start_time)) === day);
  const groups = groupByDay(shown, now);

  return (
    <div className="agenda-screen">
      <header className="nav-section-head">
        <div>
          <h1>Agenda</h1>
          <p className="muted">{events === null ? "Carregando…" : `${list.length} partida(s) marcada(s)`}</p>
        </div>
        <div className="popup-anchor">
          <button type="button" className="button primary" disabled={squads.length === 0} onClick={() => setChoosing((v) => !v)}>
            Nova partida
          </button>
          {choosing ? (
            <div className="popup" role="menu" aria-label="Em qual squad?">
              <span className="menu-heading">Em qual squad?</span>
              {squads.map((s) => (
                <button key={s.id} type="button" role="menuitem" className="menu-item" onClick={() => (setChoosing(false), onNewEvent(s.id))}>
                  {s.name}
                </button>
              ))}
            </div>
          ) : null}
        </div>
      </header>
      <div className="day-strip" role="group" aria-label="Dias">
        <button type="button" aria-pressed={day === null} onClick={() => setDay(null)}>
          <small>Todos</small>
          <strong>{list.length}</strong>
        </button>
        {dayStrip(list, now).map((d) => (
          <button key={d.key} type="button" aria-pressed={day === d.key} aria-label={`${d.weekday} ${d.day}, ${d.count}`} onClick={() => setDay(day === d.key ? null : d.key)}>
            <small>{d.weekday}</small>
            <strong>{d.day}</strong>
            <small>{d.count}</small>
          </button>
        ))}
      </div>
      <div className="agenda-columns">
        <section aria-label="Partidas">
          {groups.length === 0 ? (
            <div className="empty-state">
              <strong>{day !== null ? "Nada marcado nesse dia" : "Nenhuma partida marcada"}</strong>
              <p className="muted">{EMPTY_HINT}</p>
            </div>
          ) : (
            groups.map((group) => (
              <div key={group.key}>
                <h3>{group.heading}</h3>
                <ul className="agenda-list">
                  {group.events.map((event) => {
                    const cover = mediaUrl(event.game_cover);
                    const pips = slotPips(event);
                    return (
                      <li key={event.id} className="agenda-event" aria-label={eventTitle(event)}>
                        {isLive(event, now) ? <span className="live-mark">AGORA</span> : null}
                        {cover ? (
                          <img className="event-cover" src={cover} alt="" />
                        ) : (
                          <span className="event-date">
                            <strong>{clock(event.start_time)}</strong>
                            <small>{durationOf(event)} min</small>
                          </span>
                        )}
                        <span className="event-text">
                          <strong>{eventTitle(event)}</strong>
                          <span className="muted">
                            {clock(event.start_time)}{" "}
                            <button type="button" className="link-button" onClick={() => onOpenSquad(event.squad_id ?? "")}>
                              {event.squad_name}
                            </button>
                            {event.title && event.game_title ? ` · ${event.game_title}` : ""}
                          </span>
                          <span className="pips" aria-label={`${event.confirmed_count}/${event.max_slots} confirmados`}>
                            {pips.map((p, i) => (
                              <span key={i} className={`pip ${p}`} />
                            ))}{" "}
                            <small>
                              {event.confirmed_count}/{event.max_slots} confirmados
                            </small>
                          </span>
                        </span>
                        <RsvpButtons event={event} busy={busy} onAnswer={(s) => void answer(event, s)} />
                      </li>
                    );
                  })}
                </ul>
              </div>
            ))
          )}
        </section>
        <div>
          {squads.length > 0 ? <Next24h squads={squads} /> : null}
          <BusyForm />
        </div>
      </div>
    </div>
  );
}
