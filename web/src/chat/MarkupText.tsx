import { memo, useMemo, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import "./chat.css";
import { parseMarkup, type MarkupNode } from "./markup";
import { widenMentions } from "./mentionNames";

const NO_NAMES: readonly string[] = [];

/** Hidden content that opens on a click, Enter or Space, and then stays open for the life of the message. */
export function Spoiler({ children }: { children: ReactNode }) {
  const [open, setOpen] = useState(false);
  if (open) return <span className="spoiler spoiler-open">{children}</span>;
  const reveal = (event: MouseEvent) => {
    event.stopPropagation();
    setOpen(true);
  };
  const key = (event: KeyboardEvent) => {
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      event.stopPropagation();
      setOpen(true);
    }
  };
  return (
    <span
      className="spoiler"
      role="button"
      tabIndex={0}
      title="Spoiler: clique para ver"
      aria-label="Spoiler escondido. Clique para ver"
      onClick={reveal}
      onKeyDown={key}
    >
      {children}
    </span>
  );
}

function renderNodes(nodes: MarkupNode[]): ReactNode[] {
  return nodes.map((node, index) => {
    switch (node.type) {
      case "text":
        return <span key={index}>{node.text}</span>;
      case "mention":
        return (
          <span key={index} className="mention-chip">
            {node.text}
          </span>
        );
      case "link":
        // Only http(s) addresses become links (the parser makes no others); the document-wide link
        // interception hands them to the system browser inside the desktop shell.
        return (
          <a key={index} href={node.url} target="_blank" rel="noreferrer noopener">
            {node.url}
          </a>
        );
      case "code":
        return (
          <code key={index} className="inline-code">
            {node.text}
          </code>
        );
      case "codeblock":
        return (
          <pre key={index} className="code-block">
            <code>{node.text}</code>
          </pre>
        );
      case "bold":
        return <strong key={index}>{renderNodes(node.children)}</strong>;
      case "italic":
        return <em key={index}>{renderNodes(node.children)}</em>;
      case "strike":
        return <del key={index}>{renderNodes(node.children)}</del>;
      case "spoiler":
        return <Spoiler key={index}>{renderNodes(node.children)}</Spoiler>;
    }
  });
}

/**
 * A message body shown from its plain text through the markup parser; received HTML is never rendered. A mention
 * of one of `names` (the room's members) shows the member's whole name in its chip. The parse and its nodes are
 * made once per body and names: a long message costs when it is drawn, not at each redraw.
 */
export const MarkupText = memo(function MarkupText({ body, names = NO_NAMES }: { body: string; names?: readonly string[] }) {
  const nodes = useMemo(() => renderNodes(widenMentions(parseMarkup(body), names)), [body, names]);
  return <span className="markup-text">{nodes}</span>;
});
