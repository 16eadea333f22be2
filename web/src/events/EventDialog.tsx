import { useEffect, useState, type FormEvent } from "react";
import { apiRequest, errorText } from "../service/api";
import { mediaUrl } from "../ui/format";
import { Icon } from "../ui/Icon";
import { DEFAULT_DURATION_MIN, DEFAULT_SLOTS, durationMinutes, eventTimes, localInputValue, readLocalInput, slotCount } from "./agendaRules";
import { searchGames, type Game } from "./agendaEvents";
import "./events.css";
import { DialogFrame } from "../ui/DialogFrame";

const SEARCH_DELAY_MS = 300;
const SHOWN_GAMES = 8;

/** What stays between two events made in the same squad page: start, duration and slots. */
export interface EventFormKeep {
  start: string;
  duration: string;
  slots: string;
}

export function defaultEventForm(openedAt: number): EventFormKeep {
  return { start: localInputValue(openedAt + 3600_000), duration: String(DEFAULT_DURATION_MIN), slots: String(DEFAULT_SLOTS) };
}

export interface EventDialogProps {
  squadId: string;
  keep: EventFormKeep;
  onKeep: (next: EventFormKeep) => void;
  onClose: () => void;
  onCreated: () => void;
  onError: (text: string) => void;
}

export function EventDialog({ squadId, keep, onKeep, onClose, onCreated, onError }: EventDialogProps) {
  const [query, setQuery] = useState("");
  const [game, setGame] = useState<Game | null>(null);
  const [games, setGames] = useState<Game[]>([]);
  const [title, setTitle] = useState("");
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    const q = query.trim();
    if (game || q.length < 2) {
      setGames([]);
      return;
    }
    let alive = true;
    const timer = setTimeout(() => {
      searchGames(q).then(
        (list) => alive && setGames(list.slice(0, SHOWN_GAMES)),
        () => alive && setGames([]),
      );
    }, SEARCH_DELAY_MS);
    return () => {
      alive = false;
      clearTimeout(timer);
    };
  }, [query, game]);

  const choose = (g: Game) => {
    setGame(g);
    if (g.max_multiplayer_slots !== null) onKeep({ ...keep, slots: String(g.max_multiplayer_slots) });
  };

  async function create(e: FormEvent) {
    e.preventDefault();
    if (busy) return;
    const start = readLocalInput(keep.start);
    if (start === null) {
      onError("Informe o início da partida.");
      return;
    }
    const trimmed = title.trim();
    const body: Record<string, unknown> = {
      squadId,
      ...(trimmed !== "" ? { title: trimmed } : {}),
      gameId: game ? game.id : null,
      ...eventTimes(start, durationMinutes(keep.duration)),
      maxSlots: slotCount(keep.slots),
    };
    setBusy(true);
    try {
      await apiRequest("/events", { method: "POST", body });
      setTitle("");
      setGame(null);
      setQuery("");
      onCreated();
    } catch (error) {
      onError(errorText(error, "Ação não concluída."));
    } finally {
      setBusy(false);
    }
  }

  return (
    // The number fields only offer their ranges: an empty, zero or odd entry is turned into the defaults
    // when the event is made, so the browser must not refuse the form first.
    <DialogFrame label="Nova partida" onClose={onClose} onSubmit={(e) => void create(e)} noValidate>
      <h2>Nova partida</h2>
      <label className="field">
        <span>Buscar jogo (opcional)</span>
        <input
          value={game ? game.title : query}
          onChange={(e) => {
            setGame(null);
            setQuery(e.target.value);
          }}
        />
      </label>
      {!game && games.length > 0 ? (
        <ul className="game-results" aria-label="Jogos">
          {games.map((g) => {
            const cover = mediaUrl(g.cover_url);
            return (
              <li key={g.id}>
                <button type="button" className="menu-item" onClick={() => choose(g)}>
                  {cover ? <img src={cover} alt="" width={24} height={32} /> : <Icon name="gamepad" />}
                  <span>{g.title}</span>
                </button>
              </li>
            );
          })}
        </ul>
      ) : null}
      <label className="field">
        <span>Título (opcional)</span>
        <input maxLength={100} value={title} onChange={(e) => setTitle(e.target.value)} />
      </label>
      <label className="field">
        <span>Início</span>
        <input type="datetime-local" value={keep.start} onChange={(e) => onKeep({ ...keep, start: e.target.value })} />
      </label>
      <div className="field-row">
        <label className="field">
          <span>Duração (min)</span>
          <input type="number" min={15} max={720} step={15} value={keep.duration} onChange={(e) => onKeep({ ...keep, duration: e.target.value })} />
        </label>
        <label className="field">
          <span>Vagas</span>
          <input type="number" min={2} max={100} value={keep.slots} onChange={(e) => onKeep({ ...keep, slots: e.target.value })} />
        </label>
      </div>
      <div className="dialog-actions">
        <button type="button" className="button" onClick={onClose}>
          Cancelar
        </button>
        <button type="submit" className="button primary" disabled={busy}>
          Criar partida
        </button>
      </div>
    </DialogFrame>
  );
}
