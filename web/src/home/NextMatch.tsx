// The home screen's next match: the first upcoming event with its countdown and quick answers, then up to
// three more.
import { useEffect, useState } from "react";
import { everyWhileShown } from "../page/visibility";
import { webAddress } from "../news/newsData";
import { Icon } from "../ui/Icon";
import { RSVP_CHOICES, type RsvpStatus, type SquadEvent, eventTitle, readEvents, rsvp } from "../squads/events";
import { startsIn } from "./homeText";

export interface HomeEvent extends SquadEvent {
  squad_name: string;
  game_cover: string | null;
}

export function readHomeEvents(value: unknown): HomeEvent[] {
  const raw = Array.isArray(value) ? value : [];
  const extra = new Map<string, Record<string, unknown>>();
  for (const entry of raw) {
    if (typeof entry === "object" && entry !== null) {
      const r = entry as Record<string, unknown>;
      if (typeof r.id === "string" || typeof r.id === "number") extra.set(String(r.id), r);
    }
  }
  return readEvents(raw).map((event) => {
    const r = extra.get(event.id) ?? {};
    return {
      ...event,
      squad_name: typeof r.squad_name === "string" ? r.squad_name : "",
      game_cover: webAddress(r.game_cover),
    };
  });
}

function DateBlock({ start }: { start: string }) {
  const date = new Date(start);
  const valid = !Number.isNaN(date.getTime());
  return (
    <span className="home-date" aria-hidden="true">
      <span>{valid ? date.toLocaleDateString("pt-BR", { weekday: "short" }) : ""}</span>
      <strong>{valid ? date.toLocaleTimeString("pt-BR", { hour: "2-digit", minute: "2-digit" }) : ""}</strong>
    </span>
  );
}

/** Re-renders once a minute so that the countdown stays current. */
function useMinute(): number {
  const [now, setNow] = useState(Date.now);
  useEffect(() => {
    // A hidden page's countdown is drawn again when it is shown.
    return everyWhileShown(() => setNow(Date.now()), 30000);
  }, []);
  return now;
}

export function NextMatch({ events, onAnswer }: { events: readonly HomeEvent[]; onAnswer: (run: () => Promise<void>) => void }) {
  const now = useMinute();
  const [first, ...others] = events;
  return (
    <section className="panel side-panel" aria-label="Próxima partida">
      <h2>Próxima partida</h2>
      {!first ? (
        <>
          <strong>Nenhuma partida marcada</strong>
          <span className="muted small">Marque uma pelo squad e ela aparece aqui.</span>
        </>
      ) : (
        <>
          <div className="home-next">
            {first.game_cover ? <img className="home-cover" src={first.game_cover} alt="" /> : <DateBlock start={first.start_time} />}
            <span className="home-next-text">
              <strong>{eventTitle(first)}</strong>
              <span className="muted small">{[first.game_title, first.squad_name].filter((p) => p).join(" · ")}</span>
              <span className="small">
                {first.confirmed_count} confirmados · {startsIn(first.start_time, now)}
              </span>
            </span>
          </div>
          <div className="rsvp" role="group" aria-label="Sua resposta">
            {RSVP_CHOICES.map(({ status, label }) => (
              <button
                key={status}
                type="button"
                className="button"
                aria-pressed={first.my_status === status}
                onClick={() => onAnswer(() => rsvp(first, status as RsvpStatus))}
              >
                {status === "CONFIRMED" ? <Icon name="check" size={14} /> : null}
                {label}
              </button>
            ))}
          </div>
          {others.length > 0 ? (
            <ul className="side-links">
              {others.slice(0, 3).map((event) => (
                <li key={event.id} className="home-room">
                  <DateBlock start={event.start_time} />
                  <span className="home-room-text">
                    <strong>{eventTitle(event)}</strong>
                    <span className="muted small">
                      {event.squad_name} · {event.confirmed_count} confirmados
                    </span>
                  </span>
                </li>
              ))}
            </ul>
          ) : null}
        </>
      )}
    </section>
  );
}
