import { useEffect, useState } from "react";
import { apiRequest, errorText } from "../service/api";
import { Avatar } from "../ui/Avatar";
import type { Squad } from "./types";
import { DialogFrame } from "../ui/DialogFrame";

interface Found {
  id: string;
  username: string;
  display_name: string | null;
  avatar_url: string | null;
  is_member: boolean;
}

export const SEARCH_DELAY_MS = 300;

/** The search text of the add dialog: trimmed, without a leading "@"; null below two characters. */
export function memberQuery(text: string): string | null {
  const q = text.trim().replace(/^@/, "");
  return q.length >= 2 ? q : null;
}

function readFound(value: unknown): Found[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((entry) => {
    if (typeof entry !== "object" || entry === null) return [];
    const r = entry as Record<string, unknown>;
    if (typeof r.id !== "string" && typeof r.id !== "number") return [];
    return [
      {
        id: String(r.id),
        username: typeof r.username === "string" ? r.username : "",
        display_name: typeof r.display_name === "string" && r.display_name !== "" ? r.display_name : null,
        avatar_url: typeof r.avatar_url === "string" ? r.avatar_url : null,
        is_member: r.is_member === true,
      },
    ];
  });
}

export interface AddMemberDialogProps {
  squad: Squad;
  onClose: () => void;
  onAdded: (name: string) => void;
  onError: (text: string) => void;
}

export function AddMemberDialog({ squad, onClose, onAdded, onError }: AddMemberDialogProps) {
  const [text, setText] = useState("");
  const [results, setResults] = useState<Found[]>([]);
  const query = memberQuery(text);

  useEffect(() => {
    if (query === null) {
      setResults([]);
      return;
    }
    let alive = true;
    const timer = setTimeout(() => {
      apiRequest(`/users/search?q=${encodeURIComponent(query)}&squadId=${encodeURIComponent(squad.id)}`).then(
        (answer) => alive && setResults(readFound(answer.users)),
        () => {},
      );
    }, SEARCH_DELAY_MS);
    return () => {
      alive = false;
      clearTimeout(timer);
    };
  }, [query, squad.id]);

  async function add(person: Found) {
    try {
      await apiRequest(`/squads/${encodeURIComponent(squad.id)}/members`, { method: "POST", body: { userId: person.id } });
      setText("");
      onAdded(person.display_name ?? person.username);
    } catch (error) {
      onError(errorText(error, "Ação não concluída."));
    }
  }

  return (
    <DialogFrame label={`Adicionar ao ${squad.name}`} onClose={onClose}>
      <h2>Adicionar ao {squad.name}</h2>
      <label className="field">
        <span>Buscar</span>
        <input autoFocus placeholder="Nome ou @usuário" value={text} onChange={(e) => setText(e.target.value)} />
      </label>
      <ul className="search-results">
        {results.map((person) => (
          <li key={person.id}>
            <Avatar url={person.avatar_url} name={person.display_name ?? person.username} size={30} />
            <span>
              <strong>{person.display_name ?? person.username}</strong>
              <span className="muted">@{person.username}</span>
            </span>
            <button type="button" className="button" disabled={person.is_member} onClick={() => void add(person)}>
              {person.is_member ? "Já está" : "Adicionar"}
            </button>
          </li>
        ))}
      </ul>
      <div className="dialog-actions">
        <button type="button" className="button" onClick={onClose}>
          Fechar
        </button>
      </div>
    </DialogFrame>
  );
}
