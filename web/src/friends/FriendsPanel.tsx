import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { useDismiss } from "../ui/useDismiss";
import { friendLine, presenceDot } from "../presence/presets";
import { ProfileCard, type CardAnchor } from "../profile/ProfileCard";
import { apiRequest, errorText } from "../service/api";
import { Avatar } from "../ui/Avatar";
import { Icon } from "../ui/Icon";
import {
  EMPTY_FRIENDS,
  MIN_SEARCH,
  personName,
  readPeople,
  requestPending,
  searchQuery,
  shownFriends,
  strangers,
  tabLabels,
  type Friend,
  type FriendsFilter,
  type FriendsState,
  type Person,
} from "./friendsData";
import { OPEN_CHAT_FAILED, openDirectChat } from "./openDirectChat";
import { peopleSnapshot, refreshPeople, watchPeople, withPresence } from "../people/peopleStore";
import { PendingRequests } from "./PendingRequests";
import "./friends.css";
import { askConfirm } from "../ui/ask";

const SEARCH_PAUSE_MS = 300;
const ACTION_FAILED = "Ação não concluída.";

export interface FriendsPanelProps {
  ownId: string;
  /** Shows a conversation by id in the conversations tab. */
  onOpenChat: (chatId: string) => void;
  onClose: () => void;
  confirm?: (question: string) => boolean | Promise<boolean>;
}

export function FriendsPanel({ ownId, onOpenChat, onClose, confirm }: FriendsPanelProps) {
  // The same snapshot of people as every other screen: who is online here is who is online everywhere.
  const people = useSyncExternalStore(watchPeople, peopleSnapshot);
  const activity = people.activity;
  const state = useMemo<FriendsState>(() => {
    const read = people.friends ?? EMPTY_FRIENDS;
    return { ...read, friends: withPresence(read.friends, activity) };
  }, [people.friends, activity]);
  const [filter, setFilter] = useState<FriendsFilter>("online");
  const [search, setSearch] = useState("");
  const [results, setResults] = useState<Person[]>([]);
  const [menuFor, setMenuFor] = useState<string | null>(null);
  const [message, setMessage] = useState<{ text: string; error: boolean } | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [card, setCard] = useState<{ userId: string; anchor: CardAnchor } | null>(null);
  const running = useRef(false);
  const alive = useRef(true);
  const menuRef = useRef<HTMLDivElement | null>(null);
  const closeMenu = useCallback(() => setMenuFor(null), []);
  useDismiss(menuFor !== null, menuRef, closeMenu);

  const reload = refreshPeople;

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const query = searchQuery(search);
  useEffect(() => {
    if (query.length < MIN_SEARCH) {
      setResults([]);
      return;
    }
    let current = true;
    const timer = window.setTimeout(() => {
      apiRequest(`/users/search?q=${encodeURIComponent(query)}`).then(
        (answer) => current && setResults(readPeople(answer)),
        () => undefined, // the previous results stay
      );
    }, SEARCH_PAUSE_MS);
    return () => {
      current = false;
      window.clearTimeout(timer);
    };
  }, [query]);

  const act = async (personId: string, success: string, run: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(personId);
    setMenuFor(null);
    try {
      await run();
      if (alive.current) setMessage({ text: success, error: false });
      await reload();
    } catch (error) {
      if (alive.current) setMessage({ text: errorText(error, ACTION_FAILED), error: true });
    } finally {
      running.current = false;
      if (alive.current) setBusy(null);
    }
  };

  const openChat = (person: Person) => {
    openDirectChat(person.id, onOpenChat).catch((error: unknown) => {
      if (alive.current) setMessage({ text: errorText(error, OPEN_CHAT_FAILED), error: true });
    });
  };

  const ask = confirm ?? askConfirm;
  const remove = async (friend: Friend) => {
    setMenuFor(null);
    if (!(await ask(`Remover ${personName(friend)} dos amigos?`))) return;
    void act(friend.id, "Amigo removido.", () => apiRequest(`/friends/${encodeURIComponent(friend.id)}`, { method: "DELETE" }).then(() => undefined));
  };
  const block = async (friend: Friend) => {
    setMenuFor(null);
    if (!(await ask(`Bloquear ${personName(friend)}? A pessoa sai dos amigos e não poderá falar com você.`))) return;
    void act(friend.id, "Contato bloqueado.", async () => {
      await apiRequest("/blocks", { method: "POST", body: { userId: friend.id } });
      // The block already stands; a friendship that is gone or cannot be removed changes nothing for the user.
      await apiRequest(`/friends/${encodeURIComponent(friend.id)}`, { method: "DELETE" }).catch(() => undefined);
    });
  };

  const labels = tabLabels(state);
  const found = strangers(results, state, ownId);
  const listed = filter === "pending" ? [] : shownFriends(state.friends, filter, search);

  return (
    <aside className="friends fr-panel" aria-label="Amigos">
      <div className="fr-head">
        <h2>Amigos</h2>
        <button type="button" className="icon-button" aria-label="Fechar painel de amigos" title="Fechar" onClick={onClose}>
          <Icon name="close" size={16} />
        </button>
      </div>
      <input
        className="input fr-search"
        type="search"
        value={search}
        placeholder="Buscar ou adicionar @usuário"
        aria-label="Buscar amigos ou adicionar por usuário"
        onChange={(e) => setSearch(e.target.value)}
      />
      <div className="fr-tabs" role="tablist" aria-label="Filtrar amigos">
        {(["online", "all", "pending"] as const).map((f) => (
          <button key={f} type="button" role="tab" aria-selected={filter === f} className="fr-tab" onClick={() => setFilter(f)}>
            {labels[f]}
          </button>
        ))}
      </div>
      {message ? (
        <p className={message.error ? "fr-message fr-error" : "fr-message"} role={message.error ? "alert" : "status"} onClick={() => setMessage(null)}>
          {message.text}
        </p>
      ) : null}

      {found.length > 0 ? (
        <section className="fr-section" aria-label="Adicionar">
          <h3>Adicionar</h3>
          {found.map((person) => (
            <div key={person.id} className="fr-row">
              <Avatar url={person.avatar_url} name={personName(person)} size={34} />
              <span className="fr-text">
                <strong>{personName(person)}</strong>
                <span className="muted">@{person.username}</span>
              </span>
              {requestPending(person, state) ? (
                <button type="button" className="icon-button" disabled title="Pedido pendente" aria-label="Pedido pendente">
                  <Icon name="check" size={16} />
                </button>
              ) : (
                <button
                  type="button"
                  className="icon-button"
                  title="Adicionar amigo"
                  aria-label={`Adicionar ${person.username}`}
                  disabled={busy !== null}
                  onClick={() =>
                    void act(person.id, "Pedido de amizade enviado.", () =>
                      apiRequest("/friends/request", { method: "POST", body: { userId: person.id } }).then(() => undefined),
                    )
                  }
                >
                  <Icon name="userPlus" size={16} />
                </button>
              )}
            </div>
          ))}
        </section>
      ) : null}

      {filter === "pending" ? (
        <PendingRequests
          state={state}
          disabled={busy !== null}
          onRespond={(request, accept) =>
            void act(request.user.id, accept ? "Amizade confirmada." : "Pedido recusado.", () =>
              apiRequest(`/friends/requests/${encodeURIComponent(request.id)}/respond`, { method: "POST", body: { accept } }).then(() => undefined),
            )
          }
          onCancel={(request) =>
            void act(request.user.id, "Pedido cancelado.", () =>
              apiRequest(`/friends/requests/${encodeURIComponent(request.id)}`, { method: "DELETE" }).then(() => undefined),
            )
          }
        />
      ) : listed.length === 0 ? (
        <div className="fr-empty">
          {filter === "online" ? (
            <>
              <strong>Ninguém online</strong>
              <span className="muted">Veja todos na aba Todos.</span>
            </>
          ) : (
            <>
              <strong>Nenhum amigo ainda</strong>
              <span className="muted">Busque um @usuário acima para adicionar.</span>
            </>
          )}
        </div>
      ) : (
        <ul className="fr-list" aria-label="Lista de amigos">
          {listed.map((friend) => {
            const line = friendLine(friend, activity[friend.id] ?? null);
            const dot = friend.online ? presenceDot(activity[friend.id]?.status_text) : "off";
            return (
              <li key={friend.id} className={friend.online ? "fr-row" : "fr-row fr-offline"} aria-busy={busy === friend.id}>
                <button
                  type="button"
                  className="fr-avatar"
                  title="Ver perfil"
                  aria-label={`Ver perfil de ${friend.username}`}
                  onClick={(e) => setCard({ userId: friend.id, anchor: { x: e.clientX, y: e.clientY } })}
                >
                  <span className="avatar-with-dot">
                    <Avatar url={friend.avatar_url} name={personName(friend)} size={34} />
                    <span className={`presence-dot dot-${dot}`} />
                  </span>
                </button>
                <button type="button" className="fr-text fr-open" title="Abrir conversa" onClick={() => openChat(friend)}>
                  <strong>{personName(friend)}</strong>
                  <span className={line.style ? `muted fr-line-${line.style}` : "muted"}>{line.text}</span>
                </button>
                <button type="button" className="icon-button" title="Mensagem" aria-label={`Mensagem para ${friend.username}`} onClick={() => openChat(friend)}>
                  <Icon name="chat" size={16} />
                </button>
                <div className="fr-menu-anchor" ref={menuFor === friend.id ? menuRef : undefined}>
                  <button
                    type="button"
                    className="icon-button"
                    title="Mais opções"
                    aria-label={`Mais opções para ${friend.username}`}
                    aria-expanded={menuFor === friend.id}
                    onClick={() => setMenuFor((open) => (open === friend.id ? null : friend.id))}
                  >
                    <Icon name="more" size={16} />
                  </button>
                  {menuFor === friend.id ? (
                    <div className="fr-menu" role="menu">
                      <button type="button" role="menuitem" onClick={() => remove(friend)}>
                        Remover amigo
                      </button>
                      <button type="button" role="menuitem" className="fr-danger" onClick={() => block(friend)}>
                        Bloquear
                      </button>
                    </div>
                  ) : null}
                </div>
              </li>
            );
          })}
        </ul>
      )}
      {card ? <ProfileCard userId={card.userId} anchor={card.anchor} onClose={() => setCard(null)} /> : null}
    </aside>
  );
}
