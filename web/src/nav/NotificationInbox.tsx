import { useCallback, useEffect, useRef, useState } from "react";
import { isOpenBip } from "../bip/bipRules";
import { markupToPlain } from "../chat/markup";
import { markAllRoomsRead, mentionsOfMe, unreadRooms } from "../chat/model";
import { onRoomUpdate } from "../matrix/session";
import { realtime } from "../realtime/realtime";
import { apiRequest } from "../service/api";
import { useEscapeLayer } from "../ui/escapeLayer";
import { relativeTime } from "../ui/format";
import { Icon } from "../ui/Icon";
import { isDesktopShell, isOpenableAddress } from "../shell/bridge";
import { bipAlarmRequest, inboxReload } from "../notices/inboxSignals";
import { readNotification, windowFocused, type ServiceNotification } from "../notices/notifications";

type Tab = "avisos" | "mencoes" | "naolidas";
type Mention = ReturnType<typeof mentionsOfMe>[number];
type UnreadRoom = ReturnType<typeof unreadRooms>[number];

function notifyDesktop(title: string, body: string): Promise<void> {
  if (!isDesktopShell()) return Promise.resolve();
  return import("../shell/notification").then((m) => m.notifyDesktop(title, body)).catch(() => {});
}

function countLabel(n: number): string {
  return n > 99 ? "99+" : String(n);
}

function newMessages(n: number): string {
  return n === 1 ? "1 mensagem nova" : `${n} mensagens novas`;
}

export interface NotificationInboxProps {
  /** Opens the conversation of a messaging room (a squad channel or a chat). */
  openRoom?: (roomId: string) => void;
}

export function NotificationInbox({ openRoom }: NotificationInboxProps = {}) {
  const [open, setOpen] = useState(false);
  const [tab, setTab] = useState<Tab>("avisos");
  const [items, setItems] = useState<ServiceNotification[]>([]);
  const [unread, setUnread] = useState(0);
  const [mentions, setMentions] = useState<Mention[]>([]);
  const [rooms, setRooms] = useState<UnreadRoom[]>([]);
  const itemsRef = useRef<ServiceNotification[]>([]);
  const tabRef = useRef<Tab>(tab);
  tabRef.current = tab;
  itemsRef.current = items;
  const cardRef = useRef<HTMLDivElement>(null);
  const bellRef = useRef<HTMLButtonElement>(null);

  // Pushes that arrive while a reload is on its way, per reload: the service may have read its list before
  // they were made, so an answer that lacks them must not take them away again.
  const pushedDuringLoad = useRef(new Set<ServiceNotification[]>());

  const load = useCallback(async () => {
    const pushed: ServiceNotification[] = [];
    pushedDuringLoad.current.add(pushed);
    try {
      const answer = await apiRequest("/notifications?limit=50");
      const list = Array.isArray(answer.notifications) ? answer.notifications : [];
      const parsed = list.map(readNotification).filter((n): n is ServiceNotification => n !== null);
      const missing = pushed.filter((p) => !parsed.some((n) => n.id === p.id)).reverse();
      const merged = [...missing, ...parsed];
      setItems(merged);
      setUnread(merged.filter((n) => n.read_at === null).length);
    } catch {
      // the inbox keeps what it had
    } finally {
      pushedDuringLoad.current.delete(pushed);
    }
  }, []);

  // The unread rooms follow every room update; the mentions too while their tab shows.
  useEffect(() => {
    const refresh = () => {
      setRooms(unreadRooms());
      if (tabRef.current === "mencoes") setMentions(mentionsOfMe());
    };
    refresh();
    return onRoomUpdate(refresh);
  }, []);

  const showTab = (next: Tab) => {
    setTab(next);
    if (next === "mencoes") setMentions(mentionsOfMe());
    if (next === "naolidas") setRooms(unreadRooms());
  };

  useEffect(() => {
    void load();
    const offReload = inboxReload.on(() => void load());
    const offRealtime = realtime.subscribe((message) => {
      if (message.type === "connection" && message.online === true) {
        void load();
        return;
      }
      if (message.type === "bip.stop") {
        void load();
        return;
      }
      if (message.type !== "notification.new") return;
      const notification = readNotification(message.notification);
      if (!notification) return;
      // A reload that raced the push may already hold it: count it once.
      for (const pending of pushedDuringLoad.current) pending.push(notification);
      const known = itemsRef.current.some((n) => n.id === notification.id && n.read_at === null);
      setItems((current) => [notification, ...current.filter((n) => n.id !== notification.id)]);
      if (!known) setUnread((n) => n + 1);
      if (!windowFocused() || notification.type === "bip") {
        void notifyDesktop(notification.title, notification.body ?? "");
      }
    });
    return () => {
      offReload();
      offRealtime();
    };
  }, [load]);

  useEffect(() => {
    if (!open) return;
    const onPointer = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (target && (cardRef.current?.contains(target) || bellRef.current?.contains(target))) return;
      setOpen(false);
    };
    document.addEventListener("pointerdown", onPointer);
    return () => document.removeEventListener("pointerdown", onPointer);
  }, [open]);
  // Escape closes the inbox and nothing beneath it (a dialog or menu it was opened over).
  useEscapeLayer(open, () => {
    setOpen(false);
    bellRef.current?.focus();
  });

  const markAllRead = async () => {
    await Promise.all([apiRequest("/notifications/read", { method: "POST", body: {} }).catch(() => {}), markAllRoomsRead()]);
    setRooms([]);
    await load();
  };
  const goToRoom = (roomId: string) => {
    setOpen(false);
    openRoom?.(roomId);
  };
  const unreadTotal = rooms.reduce((sum, room) => sum + room.count, 0);
  const clear = async () => {
    await apiRequest("/notifications", { method: "DELETE" }).catch(() => {});
    await load();
  };

  return (
    <div className="inbox">
      <button
        ref={bellRef}
        type="button"
        className="rail-button bell"
        title="Notificações"
        aria-label={unread > 0 ? `Notificações, ${unread} não lidas` : "Notificações"}
        aria-expanded={open}
        onClick={() => setOpen((v) => !v)}
      >
        <Icon name="bell" filled={open} />
        {unread > 0 ? <span className="badge">{countLabel(unread)}</span> : null}
        <span className="rail-label">Avisos</span>
      </button>
      {open ? (
        <div className="drawer" ref={cardRef} role="dialog" aria-label="Caixa de entrada">
          <header className="drawer-head">
            <h2>Caixa de entrada</h2>
            <div className="drawer-tools">
              <button type="button" className="link-button" onClick={() => void markAllRead()}>
                Marcar tudo como lido
              </button>
              {tab === "avisos" ? (
                <button type="button" className="link-button" onClick={() => void clear()}>
                  Limpar
                </button>
              ) : null}
            </div>
          </header>
          <div className="tabs" role="tablist">
            <button type="button" role="tab" aria-selected={tab === "avisos"} onClick={() => showTab("avisos")}>
              Avisos{unread > 0 ? ` ${countLabel(unread)}` : ""}
            </button>
            <button type="button" role="tab" aria-selected={tab === "mencoes"} onClick={() => showTab("mencoes")}>
              Menções
            </button>
            <button type="button" role="tab" aria-selected={tab === "naolidas"} onClick={() => showTab("naolidas")}>
              Não lidas{unreadTotal > 0 ? ` ${countLabel(unreadTotal)}` : ""}
            </button>
          </div>
          {tab === "avisos" ? (
            items.length === 0 ? (
              <div className="empty">
                <strong>Tudo em dia</strong>
                <span>Bips, convites e partidas aparecem aqui.</span>
              </div>
            ) : (
              <ul className="inbox-list">
                {items.map((n) => (
                  <li key={n.id} className={n.read_at === null ? "unread" : undefined}>
                    <strong>{n.title}</strong>
                    {n.body ? <span>{n.body}</span> : null}
                    <small>
                      {relativeTime(n.created_at)}
                      {n.data.response ? " · respondido" : ""}
                    </small>
                    {n.type === "spotify_jam" && typeof n.data.jamUrl === "string" && isOpenableAddress(n.data.jamUrl) ? (
                      <a href={n.data.jamUrl} target="_blank" rel="noopener noreferrer">
                        Entrar na Jam
                      </a>
                    ) : null}
                    {isOpenBip(n) ? (
                      <button
                        type="button"
                        className="link-button"
                        onClick={() => {
                          setOpen(false);
                          bipAlarmRequest.emit(n);
                        }}
                      >
                        Responder Bip
                      </button>
                    ) : null}
                  </li>
                ))}
              </ul>
            )
          ) : tab === "mencoes" ? (
            mentions.length === 0 ? (
              <div className="empty">
                <strong>Nenhuma menção</strong>
                <span>Quando alguém escrever @seu nome, aparece aqui.</span>
              </div>
            ) : (
              <ul className="inbox-list">
                {mentions.map((m) => (
                  <li key={`${m.roomId}:${m.item.id}`}>
                    <button type="button" className="inbox-entry" onClick={() => goToRoom(m.roomId)}>
                      <strong>
                        {m.item.senderName}
                        <span className="muted"> em {m.roomName}</span>
                      </strong>
                      <span>{markupToPlain(m.item.body).slice(0, 160)}</span>
                      <small>{relativeTime(m.item.ts)}</small>
                    </button>
                  </li>
                ))}
              </ul>
            )
          ) : rooms.length === 0 ? (
            <div className="empty">
              <strong>Tudo lido</strong>
              <span>Conversas com mensagem nova aparecem aqui.</span>
            </div>
          ) : (
            <ul className="inbox-list">
              {rooms.map((room) => (
                <li key={room.roomId}>
                  <button type="button" className="inbox-entry" onClick={() => goToRoom(room.roomId)}>
                    <strong>{room.name}</strong>
                    <span>{newMessages(room.count)}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      ) : null}
    </div>
  );
}
