import { Avatar } from "../ui/Avatar";
import type { BlockedPerson } from "./profileData";

export interface BlockedTabProps {
  blocked: readonly BlockedPerson[];
  onUnblock: (person: BlockedPerson) => void;
}

export function BlockedTab({ blocked, onUnblock }: BlockedTabProps) {
  if (blocked.length === 0) {
    return (
      <div className="pf-empty">
        <strong>Ninguém bloqueado</strong>
        <span className="muted">Quem você bloquear não consegue te mandar mensagem nem te ligar.</span>
      </div>
    );
  }
  return (
    <ul className="pf-blocked" aria-label="Bloqueados">
      {blocked.map((person) => {
        const name = person.display_name || person.username;
        return (
          <li key={person.id}>
            <Avatar url={person.avatar_url} name={name} size={32} />
            <span className="pf-blocked-name">{name}</span>
            <button type="button" className="button" aria-label={`Desbloquear ${name}`} onClick={() => onUnblock(person)}>
              Desbloquear
            </button>
          </li>
        );
      })}
    </ul>
  );
}
