import { useEffect, useState, type ReactNode } from "react";
import { errorText } from "../service/api";
import { mediaUrl } from "../ui/format";
import { rsvp, eventTitle, type RsvpStatus } from "../squads/events";
import { clock, longStart } from "./agendaRules";
import { deleteEvent, squadEvents, type AgendaEvent } from "./agendaEvents";
import { EventDialog, defaultEventForm, type EventFormKeep } from "./EventDialog";
import { RsvpButtons } from "./RsvpButtons";
import { askConfirm } from "../ui/ask";

export const EMPTY_HINT = "Marque um horário e o squad confirma presença com Vou, Talvez ou Não vou.";
const FALLBACK = "Ação não concluída.";

// The rail's "Criar partida" may arrive before this view is shown; each request opens the dialog once.
let handledRequest = 0;

export interface SquadAgendaProps {
  squadId: string;
  reloadKey: number;
  openedAt: number;
  newEventRequest: number;
  onChanged: () => void;
  onSuccess: (text: string) => void;
  onError: (text: string) => void;
  confirm?: (question: string) => boolean | Promise<boolean>;
  side?: ReactNode;
}

function DateBlock({ iso }: { iso: string }) {
  const d = new Date(iso);
  return (
    <span className="event-date" aria-hidden="true">
      <small>{d.toLocaleDateString("pt-BR", { weekday: "short" }).replace(/\./g, "")}</small>
      <strong>{d.getDate()}</strong>
      <small>{clock(iso)}</small>
    </span>
  );
}

export function SquadAgenda(props: SquadAgendaProps) {
  const { squadId, reloadKey, openedAt, newEventRequest, onChanged, onSuccess, onError } = props;
  const [events, setEvents] = useState<AgendaEvent[]>([]);
  const [dialog, setDialog] = useState(false);
  const [keep, setKeep] = useState<EventFormKeep>(() => defaultEventForm(openedAt));
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (newEventRequest > handledRequest) {
      handledRequest = newEventRequest;
      setDialog(true);
    }
  }, [newEventRequest]);

  useEffect(() => {
    let alive = true;
    squadEvents(squadId).then(
      (list) => alive && setEvents(list),
      () => alive && setEvents([]),
    );
    return () => {
      alive = false;
    };
  }, [squadId, reloadKey]);

  const run = async (job: () => Promise<void>) => {
    setBusy(true);
    try {
      await job();
      onChanged();
    } catch (e) {
      onError(errorText(e, FALLBACK));
    } finally {
      setBusy(false);
    }
  };
  const answer = (event: AgendaEvent, status: RsvpStatus) => void run(() => rsvp(event, status));
  const remove = async (event: AgendaEvent) => {
    const ask = props.confirm ?? askConfirm;
    if (!(await ask("Apagar esta partida?"))) return;
    void run(() => deleteEvent(event.id));
  };

  return (
    <div className="squad-agenda">
      <section className="panel" aria-label="Partidas">
        <div className="nav-section-head">
          <h2>Partidas</h2>
          <button type="button" className="button primary" onClick={() => setDialog(true)}>
            Nova partida
          </button>
        </div>
        {events.length === 0 ? (
          <div className="empty-state">
            <strong>Nenhuma partida marcada</strong>
            <p className="muted">{EMPTY_HINT}</p>
          </div>
        ) : (
          <ul className="agenda-list">
            {events.map((event) => {
              const cover = mediaUrl(event.game_cover);
              return (
                <li key={event.id} className="agenda-event" aria-label={eventTitle(event)}>
                  {cover ? <img className="event-cover" src={cover} alt="" /> : <DateBlock iso={event.start_time} />}
                  <span className="event-text">
                    <strong>{eventTitle(event)}</strong>
                    <span className="muted">
                      {longStart(event.start_time)} · {event.confirmed_count} de {event.max_slots} vagas
                    </span>
                  </span>
                  <RsvpButtons event={event} busy={busy} onAnswer={(s) => answer(event, s)} />
                  {event.can_manage ? (
                    <button type="button" className="button danger" disabled={busy} onClick={() => remove(event)}>
                      Apagar partida
                    </button>
                  ) : null}
                </li>
              );
            })}
          </ul>
        )}
      </section>
      {props.side}
      {dialog ? (
        <EventDialog
          squadId={squadId}
          keep={keep}
          onKeep={setKeep}
          onClose={() => setDialog(false)}
          onCreated={() => {
            setDialog(false);
            onSuccess("Partida criada.");
            onChanged();
          }}
          onError={onError}
        />
      ) : null}
    </div>
  );
}
