import { displayName, type User } from "../auth/user";
import { Avatar } from "../ui/Avatar";
import { NotAvailable } from "./NotAvailable";

export function HomeScreen({ user }: { user: User }) {
  return (
    <NotAvailable title="Início" icon="home">
      <div className="panel greeting">
        <Avatar url={user.avatar_url ?? null} name={displayName(user)} size={56} />
        <div>
          <h2>Olá, {displayName(user)}!</h2>
          <p className="muted">Você está conectado. Conversas e salas de voz chegam nas próximas versões.</p>
        </div>
      </div>
    </NotAvailable>
  );
}
