import { useCallback, useEffect, useRef, useState, type KeyboardEvent, type RefObject } from "react";
import { discardUnsent, setTyping, UnsentMessageError } from "../matrix/session";
import { showToast } from "../notices/toast";
import { errorText } from "../service/api";
import { Icon } from "../ui/Icon";
import { useDismiss } from "../ui/useDismiss";
import { markupToPlain } from "./markup";
import { playSound } from "../sounds/sounds";
import {
  MIC_REFUSED,
  RECORDER_UNAVAILABLE,
  POLL_INCOMPLETE,
  SCHEDULE_TOO_SOON,
  VOICE_MIN_BYTES,
  completeMention,
  insertAt,
  lastOwnText,
  localFieldValue,
  mentionQuery,
  mentionSuggestions,
  mentionedIds,
  mentionsRoom,
  pollToSend,
  recordingFormat,
  scheduleTime,
  scheduledBar,
  shortcutMarker,
  whenShort,
  wrapSelection,
  type Member,
} from "./composerLogic";
import type { ChatItem } from "./model";
import { editMessage, sendAttachment, sendText, startPoll } from "./operations";
import { PollDialog } from "./PollDialog";
import { ScheduleDialog } from "./ScheduleDialog";
import { ScheduledList } from "./ScheduledList";
import { addScheduled, loadScheduled, onScheduledChange, saveDraft, type ScheduledMessage } from "./stores";
import { ACTION_FAILED, type ChatRecord } from "./timeline";
import { sendFiles } from "./uploads";

export const EMOJI_GROUPS: { name: string; emoji: string[] }[] = [
  {
    name: "Rostos",
    emoji: ["😀", "😂", "🤣", "😊", "😍", "😘", "😎", "🤩", "🥳", "😏", "🤔", "🙄", "😴", "😭", "😡", "🤯", "😱", "🥶", "🤡", "💀", "👻", "🤖", "😇", "🫡", "🫠", "😬"],
  },
  { name: "Gestos", emoji: ["👍", "👎", "👏", "🙌", "🙏", "🤝", "✌️", "🤞", "👌", "🤌", "💪", "👀", "🫶", "❤️", "🔥", "✨", "💯", "🎉"] },
  {
    name: "Jogos",
    emoji: ["🎮", "🕹️", "🏆", "🥇", "⚔️", "🛡️", "🎯", "💣", "🧨", "🗡️", "🏹", "🎲", "♟️", "🃏", "🚀", "👾", "🧠", "💤", "GG"],
  },
];

export interface ChatComposerProps {
  chat: ChatRecord;
  roomId: string | null;
  myId: string;
  ready: boolean;
  hidden: boolean;
  text: string;
  setText: (text: string) => void;
  field: RefObject<HTMLTextAreaElement | null>;
  items: ChatItem[];
  members: Member[];
  replyTo: ChatItem | null;
  setReplyTo: (item: ChatItem | null) => void;
  editing: ChatItem | null;
  setEditing: (item: ChatItem | null) => void;
  startEdit: (item: ChatItem) => void;
  expiry: number;
  setError: (text: string | null) => void;
  setUpload: (text: string | null) => void;
}

interface Recording {
  recorder: MediaRecorder;
  stream: MediaStream;
}

export function ChatComposer(props: ChatComposerProps) {
  const { chat, roomId, myId, ready, text, setText, field, members, replyTo, editing, setError, setUpload } = props;
  const [query, setQuery] = useState<string | null>(null);
  const [emojiOpen, setEmojiOpen] = useState(false);
  const emojiPanel = useRef<HTMLDivElement | null>(null);
  const emojiButton = useRef<HTMLButtonElement | null>(null);
  const closeEmoji = useCallback(() => setEmojiOpen(false), []);
  useDismiss(emojiOpen, emojiPanel, closeEmoji, emojiButton);
  const [pollOpen, setPollOpen] = useState(false);
  const [question, setQuestion] = useState("");
  const [options, setOptions] = useState(["", ""]);
  const [scheduleOpen, setScheduleOpen] = useState(false);
  const [when, setWhen] = useState("");
  const [listOpen, setListOpen] = useState(false);
  const [scheduled, setScheduled] = useState<ScheduledMessage[]>([]);
  const [recording, setRecording] = useState<Recording | null>(null);
  // Leaving the chat while recording drops the recording and releases the microphone.
  const recordingRef = useRef<Recording | null>(null);
  recordingRef.current = recording;
  useEffect(
    () => () => {
      const current = recordingRef.current;
      if (!current) return;
      current.recorder.onstop = null;
      if (current.recorder.state !== "inactive") current.recorder.stop();
      for (const track of current.stream.getTracks()) track.stop();
    },
    [],
  );
  const picker = useRef<HTMLInputElement | null>(null);
  const selectionAfter = useRef<{ start: number; end: number } | null>(null);

  useEffect(() => {
    const read = () => setScheduled(roomId ? loadScheduled(myId).filter((entry) => entry.roomId === roomId) : []);
    read();
    return onScheduledChange(read);
  }, [myId, roomId]);

  // A wrap or an emoji sets the selection after React has put the new text in the field.
  useEffect(() => {
    const wanted = selectionAfter.current;
    const el = field.current;
    if (!wanted || !el) return;
    selectionAfter.current = null;
    el.setSelectionRange(wanted.start, wanted.end);
  });

  const suggestions = mentionSuggestions(members, query);
  const blank = text.trim() === "";

  const change = (next: string) => {
    setText(next);
    if (roomId) {
      saveDraft(myId, roomId, next);
      setTyping(roomId, next.trim() !== "");
    }
    setQuery(mentionQuery(next));
  };

  const complete = (member: Member) => {
    change(completeMention(text, member.name));
    setQuery(null);
    field.current?.focus();
  };

  const endEdit = () => {
    props.setEditing(null);
    setText("");
  };

  const send = async () => {
    const body = text.trim();
    if (body === "" || !roomId) return;
    setEmojiOpen(false);
    setText("");
    saveDraft(myId, roomId, "");
    setQuery(null);
    setTyping(roomId, false);
    try {
      if (editing) {
        await editMessage(roomId, editing, body);
        props.setEditing(null);
        return;
      }
      await sendText(roomId, body, {
        replyTo: replyTo ?? undefined,
        mentions: mentionedIds(body, members),
        room: mentionsRoom(body),
        expiresInSeconds: props.expiry || undefined,
      });
      playSound("message_sent");
      props.setReplyTo(null);
    } catch (e) {
      if (e instanceof UnsentMessageError && !editing) {
        // The message stays in the timeline as not sent, with its own retry: the field is not given the text
        // again, or a second send would make a second copy.
        props.setReplyTo(null);
        setError(e.message);
        return;
      }
      // An edit has no row of its own: its refused copy goes, and the text comes back to be saved again.
      if (e instanceof UnsentMessageError) discardUnsent(roomId, e.eventId);
      setText(body);
      // The text back in the field is the draft again: leaving the chat now keeps it.
      if (!editing) saveDraft(myId, roomId, body);
      // A refused edit leaves no row to resend: its line is not the one about unsent rows.
      setError(e instanceof UnsentMessageError ? ACTION_FAILED : errorText(e, ACTION_FAILED));
    }
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    const marker = shortcutMarker(e.key, e.ctrlKey, e.shiftKey, e.altKey);
    const el = e.currentTarget;
    if (marker) {
      e.preventDefault();
      const wrapped = wrapSelection(text, el.selectionStart, el.selectionEnd, marker);
      selectionAfter.current = { start: wrapped.start, end: wrapped.end };
      change(wrapped.text);
      return;
    }
    if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      const first = suggestions[0];
      if (first) complete(first);
      else void send();
      return;
    }
    if (e.key === "Escape") {
      props.setReplyTo(null);
      if (editing) endEdit();
      setQuery(null);
      return;
    }
    if (e.key === "ArrowUp" && text === "") {
      const last = lastOwnText(props.items);
      if (last) {
        e.preventDefault();
        props.startEdit(last);
      }
    }
  };

  const addEmoji = (emoji: string) => {
    const el = field.current;
    const start = el?.selectionStart ?? text.length;
    const end = el?.selectionEnd ?? text.length;
    const next = insertAt(text, start, end, emoji);
    selectionAfter.current = { start: next.start, end: next.end };
    change(next.text);
    setEmojiOpen(false);
    el?.focus();
  };

  const files = (list: File[]) => {
    if (roomId && list.length > 0) void sendFiles(roomId, list, setError, setUpload);
  };

  const schedule = () => {
    const body = text.trim();
    if (body === "" || !roomId) return;
    const at = scheduleTime(when);
    if (at === null) {
      setError(SCHEDULE_TOO_SOON);
      return;
    }
    try {
      addScheduled(myId, { chatId: chat.id, chatName: chat.name, roomId, body, mentions: mentionedIds(body, members), sendAt: at });
    } catch (e) {
      setError(errorText(e, ACTION_FAILED));
      return;
    }
    setText("");
    saveDraft(myId, roomId, "");
    setScheduleOpen(false);
    showToast(`Agendada para ${whenShort(at)}. Sai deste PC no horário, com o Mirevalta aberto.`, "info");
  };

  const createPoll = async () => {
    const poll = pollToSend(question, options);
    if (!poll) {
      setError(POLL_INCOMPLETE);
      return;
    }
    if (!roomId) return;
    try {
      await startPoll(roomId, poll.question, poll.answers);
      setPollOpen(false);
      setQuestion("");
      setOptions(["", ""]);
    } catch (e) {
      setError(errorText(e, ACTION_FAILED));
    }
  };

  const startRecording = async () => {
    let stream: MediaStream;
    try {
      if (!navigator.mediaDevices?.getUserMedia) throw new Error("no microphone");
      stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    } catch {
      setError(MIC_REFUSED);
      return;
    }
    const format = recordingFormat((type) => typeof MediaRecorder !== "undefined" && MediaRecorder.isTypeSupported(type));
    let recorder: MediaRecorder;
    try {
      recorder = new MediaRecorder(stream, { mimeType: format.mime });
    } catch {
      // No recorder for this platform: the microphone just opened is given back at once.
      for (const track of stream.getTracks()) track.stop();
      setError(RECORDER_UNAVAILABLE);
      return;
    }
    const chunks: Blob[] = [];
    recorder.ondataavailable = (event) => event.data.size > 0 && chunks.push(event.data);
    recorder.onstop = () => {
      const stoppedAt = Date.now();
      for (const track of stream.getTracks()) track.stop();
      setRecording(null);
      const blob = new Blob(chunks, { type: format.type });
      if (blob.size <= VOICE_MIN_BYTES || !roomId) return;
      setUpload("Enviando mensagem de voz…");
      sendAttachment(roomId, blob, `voz-${stoppedAt}.${format.ext}`, true)
        .catch((e: unknown) => setError(errorText(e, ACTION_FAILED)))
        .finally(() => setUpload(null));
    };
    recorder.start();
    setRecording({ recorder, stream });
  };

  const disabled = !ready;
  const bar = scheduledBar(scheduled);

  return (
    <div className="chat-composer">
      {editing ? (
        <div className="composer-bar">
          <span>Editando mensagem (Esc cancela)</span>
          <button type="button" className="button" onClick={() => (props.setReplyTo(null), endEdit())}>
            Cancelar
          </button>
        </div>
      ) : replyTo ? (
        <div className="composer-bar">
          <span>
            Respondendo a {replyTo.senderName}: {markupToPlain(replyTo.body).slice(0, 80)}
          </span>
          <button type="button" className="button" onClick={() => props.setReplyTo(null)}>
            Cancelar
          </button>
        </div>
      ) : null}
      {bar ? (
        <button type="button" className="composer-scheduled" onClick={() => setListOpen(true)}>
          <Icon name="clock" size={14} /> {bar}
        </button>
      ) : null}
      {suggestions.length > 0 ? (
        <div className="composer-mentions" role="listbox" aria-label="Menções">
          {suggestions.map((member) => (
            <button key={member.userId} type="button" role="option" aria-selected={false} onClick={() => complete(member)}>
              @{member.name}
            </button>
          ))}
        </div>
      ) : null}
      {emojiOpen ? (
        <div ref={emojiPanel} className="composer-emoji" role="dialog" aria-label="Emojis">
          {EMOJI_GROUPS.map((group) => (
            <div key={group.name} role="group" aria-label={group.name}>
              <strong>{group.name}</strong>
              <div className="emoji-grid">
                {group.emoji.map((emoji) => (
                  <button key={emoji} type="button" onClick={() => addEmoji(emoji)}>
                    {emoji}
                  </button>
                ))}
              </div>
            </div>
          ))}
        </div>
      ) : null}
      {props.hidden ? null : (
        <form
          className="composer-form"
          onSubmit={(e) => {
            e.preventDefault();
            void send();
          }}
        >
          <input
            ref={picker}
            type="file"
            multiple
            hidden
            aria-hidden="true"
            tabIndex={-1}
            onChange={(e) => {
              const list = [...(e.target.files ?? [])];
              e.target.value = "";
              files(list);
            }}
          />
          <button
            type="button"
            className="icon-button"
            aria-label="Anexar arquivo"
            title="Anexar arquivo, foto ou vídeo"
            disabled={disabled}
            onClick={() => picker.current?.click()}
          >
            <Icon name="attach" />
          </button>
          <button type="button" className="icon-button" aria-label="Criar enquete" title="Criar enquete" disabled={disabled} onClick={() => setPollOpen(true)}>
            <Icon name="poll" />
          </button>
          <button
            type="button"
            className="icon-button"
            aria-label="Emojis"
            title="Emojis"
            ref={emojiButton}
            aria-pressed={emojiOpen}
            disabled={disabled}
            onClick={() => setEmojiOpen((open) => !open)}
          >
            <Icon name="smile" />
          </button>
          <textarea
            ref={field}
            className="composer-field"
            rows={1}
            placeholder={`Mensagem para ${chat.name}`}
            aria-label={`Mensagem para ${chat.name}`}
            value={text}
            disabled={disabled}
            onChange={(e) => change(e.target.value)}
            onKeyDown={onKeyDown}
            onPaste={(e) => {
              const list = [...e.clipboardData.files];
              if (list.length === 0) return;
              e.preventDefault();
              files(list);
            }}
          />
          <span className="composer-hint muted">Enter envia · Shift+Enter quebra linha · @ menciona · **negrito** *itálico* `código` ||spoiler||</span>
          {!blank && !editing ? (
            <button
              type="button"
              className="icon-button"
              aria-label="Agendar envio"
              title="Agendar envio"
              disabled={disabled}
              onClick={() => {
                setWhen(localFieldValue(Date.now() + 3600000));
                setScheduleOpen(true);
              }}
            >
              <Icon name="calendar" />
            </button>
          ) : null}
          {!blank ? (
            <button type="submit" className="button primary" disabled={disabled} title={editing ? "Salvar" : "Enviar"}>
              {editing ? "Salvar edição" : "Enviar"}
            </button>
          ) : recording ? (
            <button type="button" className="button primary" disabled={disabled} onClick={() => recording.recorder.stop()}>
              Enviar áudio
            </button>
          ) : (
            <button
              type="button"
              className="icon-button"
              aria-label="Gravar mensagem de voz"
              title="Mensagem de voz"
              disabled={disabled}
              onClick={() => void startRecording()}
            >
              <Icon name="mic" />
            </button>
          )}
        </form>
      )}
      {pollOpen ? (
        <PollDialog
          question={question}
          options={options}
          onQuestion={setQuestion}
          onOptions={setOptions}
          onCancel={() => setPollOpen(false)}
          onCreate={() => void createPoll()}
        />
      ) : null}
      {scheduleOpen ? (
        <ScheduleDialog text={text} when={when} onWhen={setWhen} onCancel={() => setScheduleOpen(false)} onSchedule={schedule} />
      ) : null}
      {listOpen ? <ScheduledList myId={myId} scheduled={scheduled} onClose={() => setListOpen(false)} /> : null}
    </div>
  );
}
