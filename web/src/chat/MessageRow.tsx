import { memo, useMemo, useState, type CSSProperties } from "react";
import { Avatar } from "../ui/Avatar";
import { Icon } from "../ui/Icon";
import { expiryRemaining } from "./stores";
import { markupToPlain } from "./markup";
import { MarkupText } from "./MarkupText";
import { MediaView } from "./MediaView";
import type { ChatItem } from "./model";
import { QUICK_REACTIONS, clockTime, headTime, mapLink, pollPercent, rowActions, type RowAction } from "./timeline";

export interface RowHandlers {
  react: (item: ChatItem, key: string) => void;
  reply: (item: ChatItem) => void;
  edit: (item: ChatItem) => void;
  pin: (item: ChatItem) => void;
  forward: (item: ChatItem) => void;
  copy: (item: ChatItem) => void;
  save: (item: ChatItem) => void;
  select: (item: ChatItem) => void;
  remove: (item: ChatItem) => void;
  vote: (item: ChatItem, answerId: string) => void;
  endPoll: (item: ChatItem) => void;
  jumpTo: (eventId: string) => void;
  resend: (item: ChatItem) => void;
  discard: (item: ChatItem) => void;
}

export interface MessageRowProps {
  item: ChatItem;
  grouped: boolean;
  pinned: boolean;
  saved: boolean;
  selecting: boolean;
  selected: boolean;
  nameColor?: string;
  /** The sender as the service knows them (a squad member's record), shown before the room's own name. */
  person?: { name: string; avatarUrl: string | null };
  /** The room's members' names, so a mention's chip holds a whole name. */
  mentionNames?: readonly string[];
  /** Opens the author's profile card at the pressed point; absent where no card is offered. */
  onAuthor?: (sender: string, x: number, y: number) => void;
  handlers: RowHandlers;
  onToggleSelect: (item: ChatItem) => void;
}

const RECEIPT_TITLE = { read: "Lida por todos", partial: "Lida por alguns", sent: "Enviada" } as const;

function Body({ item, handlers, names }: { item: ChatItem; handlers: RowHandlers; names?: readonly string[] }) {
  if (item.kind === "deleted" || item.kind === "undecryptable") return <p className="msg-muted">{item.body}</p>;
  if (item.kind === "location" && item.geo) {
    const href = mapLink(item.geo);
    return href ? (
      <a className="msg-location" href={href} target="_blank" rel="noreferrer noopener">
        <Icon name="location" size={16} /> {item.body}
      </a>
    ) : (
      <p>{item.body}</p>
    );
  }
  if (item.kind === "poll" && item.poll) {
    const poll = item.poll;
    return (
      <div className="msg-poll">
        <strong>{poll.question}</strong>
        {poll.answers.map((answer) => {
          const percent = pollPercent(answer.votes, poll.total);
          return (
            <button
              key={answer.id}
              type="button"
              className={poll.myVote === answer.id ? "poll-answer mine" : "poll-answer"}
              aria-pressed={poll.myVote === answer.id}
              disabled={poll.ended}
              onClick={(e) => (e.stopPropagation(), handlers.vote(item, answer.id))}
            >
              <span className="poll-bar" style={{ width: `${percent}%` }} />
              <span className="poll-text">{answer.body}</span>
              <span className="poll-count">
                {answer.votes} · {percent}%
              </span>
            </button>
          );
        })}
        <span className="muted">
          {poll.total} voto(s){poll.ended ? " · encerrada" : ""}
        </span>
        {item.mine && !poll.ended ? (
          <button type="button" className="button" onClick={(e) => (e.stopPropagation(), handlers.endPoll(item))}>
            Encerrar enquete
          </button>
        ) : null}
      </div>
    );
  }
  if (item.media) return <MediaView item={item} />;
  return <MarkupText body={item.body} names={names} />;
}

/** The quoted message of a reply, its markup taken out once (the quote may be of a very long message). */
function Quote({ reply, onJump }: { reply: NonNullable<ChatItem["replyTo"]>; onJump: (eventId: string) => void }) {
  const plain = useMemo(() => markupToPlain(reply.body), [reply.body]);
  return (
    <button type="button" className="msg-quote" onClick={(e) => (e.stopPropagation(), onJump(reply.eventId))}>
      <strong>{reply.senderName}</strong> {plain}
    </button>
  );
}

// Memoised: a row draws again only when its own message or its own marks change, whatever the view around it does.
export const MessageRow = memo(function MessageRow(props: MessageRowProps) {
  const { item, grouped, pinned, saved, selecting, selected, handlers } = props;
  const author = props.person?.name || item.senderName;
  const [picker, setPicker] = useState(false);
  const actions = rowActions(item);
  const classes = ["msg-row"];
  if (grouped) classes.push("grouped");
  if (item.mine) classes.push("mine");
  if (item.mentionsMe) classes.push("mentions-me");
  if (item.kind === "sticker") classes.push("sticker");
  if (item.kind === "notice") classes.push("notice");
  if (selected) classes.push("selected");

  const label = (action: RowAction): string => {
    switch (action) {
      case "react":
        return "Reagir";
      case "reply":
        return "Responder";
      case "edit":
        return "Editar";
      case "pin":
        return pinned ? "Desafixar" : "Fixar";
      case "forward":
        return "Encaminhar";
      case "copy":
        return "Copiar";
      case "save":
        return saved ? "Tirar das salvas" : "Salvar mensagem";
      case "select":
        return "Selecionar várias";
      case "delete":
        return "Apagar para todos";
    }
  };
  const icon: Record<RowAction, string> = {
    react: "smile",
    reply: "reply",
    edit: "edit",
    pin: "pin",
    forward: "forward",
    copy: "link",
    save: "bookmark",
    select: "check",
    delete: "trash",
  };
  const run = (action: RowAction) => {
    switch (action) {
      case "react":
        setPicker((open) => !open);
        return;
      case "reply":
        return handlers.reply(item);
      case "edit":
        return handlers.edit(item);
      case "pin":
        return handlers.pin(item);
      case "forward":
        return handlers.forward(item);
      case "copy":
        return handlers.copy(item);
      case "save":
        return handlers.save(item);
      case "select":
        return handlers.select(item);
      case "delete":
        return handlers.remove(item);
    }
  };

  const selectable = selecting && actions.length > 0;
  return (
    <div
      id={`msg-${item.id}`}
      className={classes.join(" ")}
      style={actions.length > 0 && !selecting ? ({ "--msg-actions": actions.length } as CSSProperties) : undefined}
      role="article"
      aria-label={`${author}: ${item.body.slice(0, 80)}`}
      onClick={selectable ? () => props.onToggleSelect(item) : undefined}
    >
      <div className="msg-gutter">
        {selecting ? (
          <span className={selected ? "msg-check on" : "msg-check"} aria-hidden="true">
            {selected ? <Icon name="check" size={14} /> : null}
          </span>
        ) : grouped ? (
          <span className="msg-hover-time">{clockTime(item.ts)}</span>
        ) : (
          <Avatar url={props.person?.avatarUrl ?? null} name={author} size={40} />
        )}
      </div>
      <div className="msg-main">
        {grouped ? null : (
          <div className="msg-head">
            {props.onAuthor ? (
              <button
                type="button"
                className="msg-author msg-author-button"
                style={props.nameColor ? { color: props.nameColor } : undefined}
                onClick={(e) => props.onAuthor?.(item.sender, e.clientX, e.clientY)}
              >
                {author}
              </button>
            ) : (
              <strong className="msg-author" style={props.nameColor ? { color: props.nameColor } : undefined}>
                {author}
              </strong>
            )}
            <span className="muted">{headTime(item.ts)}</span>
          </div>
        )}
        {item.replyTo ? <Quote reply={item.replyTo} onJump={handlers.jumpTo} /> : null}
        <div className="msg-body">
          <Body item={item} handlers={handlers} names={props.mentionNames} />
        </div>
        {item.reactions.length > 0 ? (
          <div className="msg-reactions">
            {item.reactions.map((reaction) => (
              <button
                key={reaction.key}
                type="button"
                className={reaction.mine ? "reaction mine" : "reaction"}
                aria-pressed={reaction.mine !== null}
                title={reaction.who.join(", ")}
                onClick={(e) => (e.stopPropagation(), handlers.react(item, reaction.key))}
              >
                {reaction.key} {reaction.count}
              </button>
            ))}
          </div>
        ) : null}
        <div className="msg-meta muted">
          {pinned ? (
            <span className="msg-pin" aria-label="Fixada" title="Fixada">
              <Icon name="pin" size={12} />
            </span>
          ) : null}
          {item.threadCount > 0 ? <span>{item.threadCount} ·</span> : null}
          {item.edited ? <span>editada · </span> : null}
          {item.expiresAt !== undefined ? (
            <span title="Mensagem temporária">
              <Icon name="clock" size={12} /> {expiryRemaining(item.expiresAt)} ·
            </span>
          ) : null}
          {/* The head or, for a grouped row, the gutter shows the time; here it is read out, not shown twice. */}
          <span className="visually-hidden">{clockTime(item.ts)}</span>
          {item.sendState === "sending" ? <span className="msg-sending">Enviando…</span> : null}
          {item.sendState === "failed" ? (
            <span className="msg-unsent" role="status">
              <span className="msg-unsent-label">Não enviada</span>
              <button type="button" className="link-button" onClick={(e) => (e.stopPropagation(), handlers.resend(item))}>
                Reenviar
              </button>
              <button type="button" className="link-button" onClick={(e) => (e.stopPropagation(), handlers.discard(item))}>
                Descartar
              </button>
            </span>
          ) : null}
          {item.mine && item.receipt ? (
            <span className={item.receipt === "read" ? "msg-tick read" : "msg-tick"} title={RECEIPT_TITLE[item.receipt]}>
              <Icon name={item.receipt === "sent" ? "check" : "checks"} size={14} />
            </span>
          ) : null}
        </div>
      </div>
      {!selecting && actions.length > 0 ? (
        <div className="msg-actions" role="toolbar" aria-label="Ações da mensagem">
          {actions.map((action) => (
            <button
              key={action}
              type="button"
              className="icon-button"
              aria-label={label(action)}
              title={label(action)}
              aria-pressed={action === "save" ? saved : undefined}
              onClick={() => run(action)}
            >
              <Icon name={icon[action]} size={15} />
            </button>
          ))}
          {picker ? (
            <div className="quick-reactions" role="group" aria-label="Reações rápidas">
              {QUICK_REACTIONS.map((key) => (
                <button
                  key={key}
                  type="button"
                  className="reaction"
                  onClick={() => {
                    setPicker(false);
                    handlers.react(item, key);
                  }}
                >
                  {key}
                </button>
              ))}
            </div>
          ) : null}
        </div>
      ) : null}
    </div>
  );
});
