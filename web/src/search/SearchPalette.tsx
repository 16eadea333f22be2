import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { signedInUser } from "../auth/user";
import { MIN_SEARCH, readPeople, searchQuery, type Person } from "../friends/friendsData";
import { OPEN_CHAT_FAILED, openDirectChat } from "../friends/openDirectChat";
import { readChats, type ChatEntry } from "../nav/navData";
import { showError } from "../notices/toast";
import { apiRequest } from "../service/api";
import { Avatar } from "../ui/Avatar";
import { Icon } from "../ui/Icon";
import { useEscapeLayer } from "../ui/escapeLayer";
import { channelStore } from "../squads/channelStore";
import type { Squad } from "../squads/types";
import { paletteItems, type PaletteItem } from "./paletteItems";
import "./search.css";

const PEOPLE_PAUSE_MS = 220;

export interface SearchPaletteProps {
  squads: readonly Squad[];
  onClose: () => void;
  onOpenChat: (chatId: string) => void;
  onOpenSquad: (squadId: string, view: "chat" | "voice", channelId: string | null) => void;
  onOpenSettings: (section: string) => void;
}

export function SearchPalette({ squads, onClose, onOpenChat, onOpenSquad, onOpenSettings }: SearchPaletteProps) {
  const [query, setQuery] = useState("");
  const [chats, setChats] = useState<ChatEntry[]>([]);
  const [people, setPeople] = useState<Person[]>([]);
  const [active, setActive] = useState(0);
  const [, redraw] = useState(0);
  const input = useRef<HTMLInputElement | null>(null);
  const list = useRef<HTMLUListElement | null>(null);

  useEffect(() => input.current?.focus(), []);

  // Escape closes also when the focus left the input (a click on the backdrop's edge, the title bar).
  useEscapeLayer(true, onClose);

  useEffect(() => {
    let alive = true;
    const loads = [
      apiRequest("/chats").then(
        (answer) => alive && setChats(readChats(answer.chats)),
        () => undefined,
      ),
      ...squads.map((s) => channelStore.loadChannels(s.id).catch(() => undefined)),
    ];
    void Promise.all(loads).then(() => alive && redraw((n) => n + 1));
    return () => {
      alive = false;
    };
  }, [squads]);

  const peopleQuery = searchQuery(query);
  useEffect(() => {
    if (peopleQuery.length < MIN_SEARCH) {
      setPeople([]);
      return;
    }
    let current = true;
    const timer = window.setTimeout(() => {
      apiRequest(`/users/search?q=${encodeURIComponent(peopleQuery)}`).then(
        // The user is not someone to start a conversation with.
        (answer) => current && setPeople(readPeople(answer).filter((p) => p.id !== signedInUser()?.id)),
        () => current && setPeople([]),
      );
    }, PEOPLE_PAUSE_MS);
    return () => {
      current = false;
      window.clearTimeout(timer);
    };
  }, [peopleQuery]);

  const items = paletteItems({ query, chats, squads, channels: (id) => channelStore.channelsOf(id), people });
  const shownActive = Math.min(active, Math.max(0, items.length - 1));

  useEffect(() => {
    list.current?.querySelector('[data-active="true"]')?.scrollIntoView?.({ block: "nearest" });
  }, [shownActive]);

  const open = (item: PaletteItem) => {
    onClose();
    const target = item.target;
    switch (target.kind) {
      case "chat":
        onOpenChat(target.chatId);
        break;
      case "squad":
        onOpenSquad(target.squadId, target.view, target.channelId);
        break;
      case "person":
        openDirectChat(target.userId, onOpenChat).catch(() => showError(null, OPEN_CHAT_FAILED));
        break;
      case "settings":
        onOpenSettings(target.section);
        break;
    }
  };

  const onKey = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown") {
      e.preventDefault();
      setActive(Math.min(shownActive + 1, items.length - 1));
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      setActive(Math.max(shownActive - 1, 0));
    } else if (e.key === "Enter") {
      e.preventDefault();
      const item = items[shownActive];
      if (item) open(item);
    }
  };

  return (
    <div
      className="pal-backdrop"
      // The second click of the double click that opened it must not close it again.
      onClick={(e) => e.detail <= 1 && onClose()}
    >
      <div className="pal-dialog" role="dialog" aria-label="Buscar no Mirevalta" onClick={(e) => e.stopPropagation()} onKeyDown={onKey}>
        <div className="pal-input">
          <Icon name="search" size={18} />
          <input
            ref={input}
            value={query}
            placeholder="Buscar conversas, squads, salas, pessoas ou ajustes"
            aria-label="Buscar"
            aria-controls="pal-list"
            onChange={(e) => {
              setQuery(e.target.value);
              setActive(0);
            }}
          />
          <kbd>Esc</kbd>
        </div>
        {items.length === 0 ? (
          <p className="pal-empty muted">{query.trim().length < 2 ? "Digite para buscar." : "Nada encontrado."}</p>
        ) : (
          <ul className="pal-list" id="pal-list" role="listbox" aria-label="Resultados" ref={list}>
            {items.map((item, index) => (
              <li key={item.key} role="presentation">
                {index === 0 || items[index - 1]!.group !== item.group ? <h3 className="pal-group">{item.group}</h3> : null}
                <button
                  type="button"
                  role="option"
                  aria-selected={index === shownActive}
                  data-active={index === shownActive}
                  className="pal-item"
                  onMouseMove={() => index !== shownActive && setActive(index)}
                  onClick={() => open(item)}
                >
                  {item.avatar ? (
                    <Avatar url={item.avatar.url} name={item.avatar.name} size={28} square={item.avatar.square} />
                  ) : (
                    <span className="pal-icon">
                      <Icon name={item.icon ?? "search"} size={16} />
                    </span>
                  )}
                  <span className="pal-label">{item.label}</span>
                  {item.hint ? <span className="pal-hint muted">{item.hint}</span> : null}
                  {index === shownActive ? <kbd className="pal-enter">Enter</kbd> : null}
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}
