import { RSVP_CHOICES, type RsvpStatus, type SquadEvent } from "../squads/events";

export function RsvpButtons({ event, busy, onAnswer }: { event: SquadEvent; busy: boolean; onAnswer: (status: RsvpStatus) => void }) {
  return (
    <span className="rsvp" role="group" aria-label="Sua resposta">
      {RSVP_CHOICES.map((choice) => (
        <button
          key={choice.status}
          type="button"
          className="button"
          aria-pressed={event.my_status === choice.status}
          disabled={busy}
          onClick={() => onAnswer(choice.status)}
        >
          {choice.label}
        </button>
      ))}
    </span>
  );
}
