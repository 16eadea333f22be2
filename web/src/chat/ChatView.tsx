import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { cachedListRequest } from "../auth/cachedList";
import { directPeer, discardUnsent, loadOlderEvents, reachedRoomStart, resendUnsent, UNSENT_TEXT } from "../matrix/session";
import { showToast } from "../notices/toast";
import { errorText } from "../service/api";
import { Avatar } from "../ui/Avatar";
import { DialogFrame } from "../ui/DialogFrame";
import { Icon } from "../ui/Icon";
import { startDirectCall, type CallMode } from "./callLink";
import { ChatComposer } from "./ChatComposer";
import { markupToPlain } from "./markup";
import { MessageRow, type RowHandlers } from "./MessageRow";
import { noticeBursts } from "./noticeBursts";
import { buildMessageList, roomMembers, type ChatItem } from "./model";
import { deleteMessage, endPoll, forwardMessage, togglePin, toggleReaction, votePoll } from "./operations";
import { expiryLabel, expirySetting, loadDraft, loadSaved, nextExpiryChoice, onSavedChange, setExpirySetting, toggleSaved } from "./stores";
import {
  ACTION_FAILED,
  CALLS_DIRECT_ONLY,
  CHATS_FAILED,
  FIRST_VISIBLE,
  canAct,
  canDeleteSelection,
  newMessagesLabel,
  olderStep,
  pinnedSummary,
  readChats,
  selectedInOrder,
  selectionLabel,
  selectionText,
  shownItems,
  isNewForNotice,
  savedText,
  statusLine,
  timelineRows,
  type ChatRecord,
} from "./timeline";
import { sendFiles } from "./uploads";
import { useRoomTimeline } from "./useRoomTimeline";
import { useStickToBottom } from "./useStickToBottom";
import "./chatView.css";
import { askConfirm } from "../ui/ask";
import { useStableHandlers } from "../ui/useStableHandlers";
import { useSameValue } from "../ui/useSameValue";

export interface ChatViewProps {
  chat: ChatRecord;
  ready: boolean;
  myId: string;
  embedded?: boolean;
  nameColors?: Record<string, string>;
  /** The senders as the service knows them, by Matrix id: their display names and avatars. */
  people?: Record<string, { name: string; avatarUrl: string | null }>;
  /** Opens the profile card of a message's author (messaging user id). */
  onAuthor?: (sender: string, x: number, y: number) => void;
}

function notify(title: string, body: string): void {
  void import("../shell/notification").then((m) => m.notifyDesktop(title, body)).catch(() => undefined);
}

// Memoised with its rows: a squad page or chat list drawn again for its own reasons (the voice room beside it,
// a re-read member list) leaves the timeline as it is, and a long message is drawn once, not at each of them.
export const ChatView = memo(function ChatView({ chat, ready, myId, embedded = false, nameColors, people, onAuthor }: ChatViewProps) {
  const roomId = chat.matrix_room_id;
  const [chats, setChats] = useState<ChatRecord[]>([]);
  const [replyTo, setReplyTo] = useState<ChatItem | null>(null);
  const [editing, setEditing] = useState<ChatItem | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [upload, setUpload] = useState<string | null>(null);
  const [search, setSearch] = useState<string | null>(null);
  const [expiry, setExpiry] = useState(() => expirySetting(myId, chat.id));
  const [selection, setSelection] = useState<Set<string> | null>(null);
  const [visible, setVisible] = useState(FIRST_VISIBLE);
  const [text, setText] = useState("");
  const [saved, setSaved] = useState(() => loadSaved(myId));
  const [forwarding, setForwarding] = useState<ChatItem[] | null>(null);
  const field = useRef<HTMLTextAreaElement | null>(null);
  const chatsRef = useRef<ChatRecord[]>([]);
  chatsRef.current = chats;

  const fail = useCallback((e: unknown) => setError(errorText(e, ACTION_FAILED)), []);

  useEffect(() => {
    let alive = true;
    cachedListRequest("/chats").then(
      (answer) => alive && setChats(readChats(answer)),
      (e: unknown) => alive && setError(errorText(e, CHATS_FAILED)),
    );
    return () => {
      alive = false;
    };
  }, []);

  useEffect(() => onSavedChange(() => setSaved(loadSaved(myId))), [myId]);
  useEffect(() => setExpiry(expirySetting(myId, chat.id)), [myId, chat.id]);

  // Notices of other rooms: only messages that arrived since this room was opened, each once, so a read
  // receipt or an edit there does not repeat one.
  const notices = useRef({ since: Date.now(), sent: new Map<string, string>() });
  useEffect(() => {
    notices.current = { since: Date.now(), sent: new Map() };
  }, [roomId]);
  const [bursts] = useState(() => noticeBursts(notify));
  useEffect(() => () => bursts.stop(), [bursts]);
  const notifyOther = useCallback(
    (updated: string) => {
      if (document.hasFocus()) return;
      const other = chatsRef.current.find((c) => c.matrix_room_id === updated);
      if (!other) return;
      const list = buildMessageList(updated);
      const last = list[list.length - 1];
      if (isNewForNotice(updated, last, notices.current.since, notices.current.sent)) {
        bursts.add(updated, other.name, `${last!.senderName}: ${markupToPlain(last!.body)}`);
      }
    },
    [bursts],
  );
  const { items, pinned, firstUnread, typing, rebuild } = useRoomTimeline(roomId, ready, notifyOther);
  // The line about unsent messages goes once none is left: resent on their own, by hand, or discarded.
  const unsentLeft = items.some((item) => item.sendState === "failed");
  useEffect(() => {
    if (!unsentLeft && error === UNSENT_TEXT) setError(null);
  }, [unsentLeft, error]);

  // Opening the room.
  useEffect(() => {
    setReplyTo(null);
    setEditing(null);
    setSearch(null);
    setSelection(null);
    setVisible(FIRST_VISIBLE);
    if (roomId && ready) setText(loadDraft(myId, roomId));
  }, [myId, roomId, ready]);

  // Rebuilt with the items: members loaded after the room opened come with a room update.
  const members = useMemo(() => (roomId && ready ? roomMembers(roomId) : []), [roomId, ready, items]);
  // The same names keep their identity, so a new message does not parse every message shown again.
  const memberNames = useSameValue(useMemo(() => members.map((member) => member.name), [members]));

  const searching = search !== null;
  const { scroller, content, onScroll, newCount, showNewest } = useStickToBottom(roomId, ready, items, searching);

  const jumpTo = useCallback((eventId: string) => {
    document.getElementById(`msg-${eventId}`)?.scrollIntoView({ behavior: "smooth", block: "center" });
  }, []);

  const startEdit = useCallback((item: ChatItem) => {
    setEditing(item);
    setReplyTo(null);
    setText(item.body);
    field.current?.focus();
  }, []);

  const savedKeys = useMemo(() => new Set(saved.map((entry) => entry.key)), [saved]);
  const isSavedItem = (item: ChatItem) => savedKeys.has(`${roomId}:${item.id}`);

  const saveOne = (item: ChatItem) => {
    if (!roomId) return;
    try {
      const added = toggleSaved(myId, {
        chatId: chat.id,
        chatName: chat.name,
        roomId,
        messageId: item.id,
        senderName: item.senderName,
        text: savedText(item),
        messageTs: item.ts,
      });
      showToast(added ? "Mensagem salva. Veja em Conversas › Mensagens salvas." : "Mensagem tirada das salvas.", "info");
    } catch (e) {
      fail(e);
    }
  };

  const copy = (value: string, done?: () => void) => {
    navigator.clipboard.writeText(value).then(done, fail);
  };

  const toggleSelect = (item: ChatItem) => {
    if (!canAct(item)) return;
    setSelection((current) => {
      const next = new Set(current ?? []);
      if (next.has(item.id)) next.delete(item.id);
      else next.add(item.id);
      return next.size === 0 ? null : next;
    });
  };

  // One identity for the life of the view: the rows stay memoised while the view draws for a typed letter.
  const handlers = useStableHandlers<RowHandlers & { toggleSelect: (item: ChatItem) => void }>({
    react: (item, key) => roomId && void toggleReaction(roomId, item, key).catch(fail),
    reply: (item) => {
      setReplyTo(item);
      setEditing(null);
      field.current?.focus();
    },
    edit: startEdit,
    pin: (item) => roomId && void togglePin(roomId, item.id).catch(fail),
    forward: (item) => setForwarding([item]),
    copy: (item) => copy(item.body),
    save: saveOne,
    select: (item) => setSelection(new Set([item.id])),
    remove: (item) => {
      if (!roomId) return;
      void askConfirm("Apagar esta mensagem para todos?").then((yes) => (yes ? deleteMessage(roomId, item).catch(fail) : undefined));
    },
    vote: (item, answerId) => roomId && void votePoll(roomId, item.id, answerId).catch(fail),
    endPoll: (item) => roomId && void endPoll(roomId, item.id).catch(fail),
    jumpTo,
    resend: (item) => roomId && void resendUnsent(roomId, item.id).catch(fail),
    discard: (item) => roomId && discardUnsent(roomId, item.id),
    toggleSelect,
  });

  const selectedItems = selection ? selectedInOrder(items, selection) : [];

  const deleteSelected = async () => {
    if (!roomId) return;
    const list = selectedItems;
    const n = list.length;
    if (!(await askConfirm(`Apagar ${n} mensagem(ns) para todos?`))) return;
    setSelection(null);
    void Promise.all(list.map((item) => deleteMessage(roomId, item))).catch(fail);
  };

  const forwardTo = async (target: ChatRecord) => {
    if (!roomId || !forwarding || !target.matrix_room_id) return;
    const list = forwarding;
    if (list.length === 1) {
      try {
        await forwardMessage(roomId, list[0]!, target.matrix_room_id);
        setForwarding(null);
      } catch (e) {
        fail(e);
      }
      return;
    }
    setForwarding(null);
    setSelection(null);
    try {
      for (const item of list) await forwardMessage(roomId, item, target.matrix_room_id);
      showToast(`Encaminhadas para ${target.name}.`, "info");
    } catch (e) {
      fail(e);
    }
  };

  const call = (mode: CallMode) => {
    const peer = roomId ? directPeer(roomId) : null;
    if (!roomId || !peer) {
      setError(CALLS_DIRECT_ONLY);
      return;
    }
    startDirectCall(roomId, peer.mxid, chat.name || peer.name, mode).catch(fail);
  };

  const loadOlder = async () => {
    if (!roomId) return;
    if (olderStep(items.length, visible) === "fetch") {
      await loadOlderEvents(roomId);
      rebuild();
    }
    setVisible((v) => v + FIRST_VISIBLE);
  };

  const shown = useMemo(() => shownItems(items, search, visible), [items, search, visible]);
  const rows = useMemo(() => timelineRows(shown, firstUnread, searching), [shown, firstUnread, searching]);
  const pinBar = useMemo(() => pinnedSummary(items, pinned), [items, pinned]);
  const direct = chat.kind === "direct";

  return (
    <section
      className={embedded ? "chat-view embedded" : "chat-view"}
      aria-label={chat.name}
      onDragOver={(e) => e.preventDefault()}
      onDrop={(e) => {
        e.preventDefault();
        if (!roomId || !ready) return;
        void sendFiles(roomId, [...e.dataTransfer.files], setError, setUpload);
      }}
    >
      {embedded ? null : (
        <header className="chat-header">
          <Avatar url={chat.avatar_url} name={chat.name} size={40} square={!direct} />
          <div className="chat-title">
            <h1>{chat.name}</h1>
            <p className="muted">{statusLine(chat, typing)}</p>
          </div>
          <div className="chat-header-actions">
            {direct ? (
              <>
                <button type="button" className="icon-button" aria-label="Ligar" title="Ligar" onClick={() => call("voice")}>
                  <Icon name="phone" />
                </button>
                <button type="button" className="icon-button" aria-label="Chamada de vídeo" title="Chamada de vídeo" onClick={() => call("video")}>
                  <Icon name="video" />
                </button>
                <button type="button" className="icon-button" aria-label="Transmitir a tela" title="Transmitir a tela" onClick={() => call("screen")}>
                  <Icon name="screen" />
                </button>
              </>
            ) : null}
            <button
              type="button"
              className="icon-button"
              aria-label={`Mensagens temporárias: ${expiryLabel(expiry)}`}
              title={`Mensagens temporárias: ${expiryLabel(expiry)} (clique para mudar)`}
              aria-pressed={expiry !== 0}
              onClick={() => {
                const next = nextExpiryChoice(expiry);
                setExpirySetting(myId, chat.id, next);
                setExpiry(next);
              }}
            >
              <Icon name="clock" />
            </button>
            <button
              type="button"
              className="icon-button"
              aria-label="Buscar nesta conversa"
              title="Buscar nesta conversa"
              aria-pressed={searching}
              onClick={() => setSearch((s) => (s === null ? "" : null))}
            >
              <Icon name="search" />
            </button>
          </div>
        </header>
      )}
      {searching ? (
        <div className="chat-search">
          <input
            type="search"
            aria-label="Buscar nas mensagens carregadas"
            placeholder="Buscar nas mensagens carregadas"
            value={search}
            autoFocus
            onChange={(e) => setSearch(e.target.value)}
          />
          <span className="muted">{shown.length} resultado(s)</span>
        </div>
      ) : null}
      {pinBar ? (
        <button type="button" className="chat-pinned" onClick={() => jumpTo(pinBar.last.id)}>
          <Icon name="pin" size={14} /> <strong>{pinBar.count} fixada(s)</strong> {pinBar.last.body.slice(0, 80)}
        </button>
      ) : null}
      <div className="chat-timeline" ref={scroller} onScroll={onScroll} aria-label="Mensagens">
        <div className="chat-entries" ref={content}>
          {ready && roomId && (olderStep(items.length, visible) === "reveal" || !reachedRoomStart(roomId)) ? (
            <button type="button" className="button chat-older" onClick={() => void loadOlder()}>
              Carregar mensagens anteriores
            </button>
          ) : null}
          {!ready ? (
            <p className="muted chat-empty">Conectando…</p>
          ) : rows.length === 0 ? (
            <p className="muted chat-empty">{searching ? "Nada encontrado." : "Sem mensagens carregadas ainda."}</p>
          ) : (
            rows.map((row) => (
              <div key={row.item.id}>
                {row.day ? (
                  <div className="chat-divider" role="separator">
                    {row.day}
                  </div>
                ) : null}
                {row.unreadDivider ? (
                  <div className="chat-divider unread" role="separator">
                    Novas mensagens
                  </div>
                ) : null}
                <MessageRow
                  item={row.item}
                  grouped={row.grouped}
                  pinned={pinned.includes(row.item.id)}
                  saved={isSavedItem(row.item)}
                  selecting={selection !== null}
                  selected={selection?.has(row.item.id) ?? false}
                  nameColor={nameColors?.[row.item.sender]}
                  person={people?.[row.item.sender]}
                  mentionNames={memberNames}
                  onAuthor={onAuthor}
                  handlers={handlers}
                  onToggleSelect={handlers.toggleSelect}
                />
              </div>
            ))
          )}
        </div>
      </div>
      {newCount > 0 ? (
        <button
          type="button"
          className="button chat-new"
          onClick={showNewest}
        >
          {newMessagesLabel(newCount)}
        </button>
      ) : null}
      {error ? (
        <button type="button" className="chat-line error" role="alert" onClick={() => setError(null)}>
          {error} (clique para fechar)
        </button>
      ) : null}
      {upload ? (
        <p className="chat-line" role="status">
          {upload}
        </p>
      ) : null}
      {selection ? (
        <div className="chat-selection" role="toolbar" aria-label="Seleção">
          <strong>{selectionLabel(selection.size)}</strong>
          <button
            type="button"
            className="button"
            onClick={() =>
              copy(selectionText(selectedItems), () => {
                showToast("Mensagens copiadas.", "info");
                setSelection(null);
              })
            }
          >
            Copiar
          </button>
          <button type="button" className="button" onClick={() => setForwarding(selectedItems)}>
            Encaminhar
          </button>
          <button
            type="button"
            className="button"
            onClick={() => {
              for (const item of selectedItems) if (!isSavedItem(item)) saveOne(item);
              setSelection(null);
            }}
          >
            Salvar
          </button>
          {canDeleteSelection(selectedItems) ? (
            <button type="button" className="button danger" onClick={deleteSelected}>
              Apagar
            </button>
          ) : null}
          <button type="button" className="button" onClick={() => setSelection(null)}>
            Cancelar seleção
          </button>
        </div>
      ) : null}
      <ChatComposer
        chat={chat}
        roomId={roomId}
        myId={myId}
        ready={ready}
        hidden={selection !== null}
        text={text}
        setText={setText}
        field={field}
        items={items}
        members={members}
        replyTo={replyTo}
        setReplyTo={setReplyTo}
        editing={editing}
        setEditing={setEditing}
        startEdit={startEdit}
        expiry={expiry}
        setError={setError}
        setUpload={setUpload}
      />
      {forwarding ? (
        <DialogFrame
          label={forwarding.length > 1 ? `Encaminhar ${forwarding.length} mensagens para…` : "Encaminhar para…"}
          onClose={() => setForwarding(null)}
        >
          <h2>{forwarding.length > 1 ? `Encaminhar ${forwarding.length} mensagens para…` : "Encaminhar para…"}</h2>
          <ul className="forward-list">
            {chats
              .filter((c) => c.matrix_room_id && c.matrix_room_id !== roomId)
              .map((c) => (
                <li key={c.id}>
                  <button type="button" className="forward-target" onClick={() => void forwardTo(c)}>
                    <Avatar url={c.avatar_url} name={c.name} size={28} square={c.kind !== "direct"} />
                    <span>{c.name}</span>
                  </button>
                </li>
              ))}
          </ul>
          <button type="button" className="button" onClick={() => setForwarding(null)}>
            Cancelar
          </button>
        </DialogFrame>
      ) : null}
    </section>
  );
});
