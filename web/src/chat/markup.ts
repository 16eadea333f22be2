// The small markup of chat messages: code blocks, inline code, spoilers, bold, strike-through, italics, links
// and "@" mentions. One parser serves the HTML version sent beside a message, the plain text used by
// notifications, quotes and search, and the display of every message.
//
// Messages come from other people, so the parser must stay linear in its input: each rule is a hand-written
// scanner, and each rule remembers the match it found last. The parser always moves forward, so a remembered
// match that still lies ahead is the rule's first match from the new position too (the one exception, a match
// that the new start of the remaining text makes possible, is checked right at that start).

export type MarkupNode =
  | { type: "text"; text: string }
  | { type: "codeblock"; text: string }
  | { type: "code"; text: string }
  | { type: "spoiler"; children: MarkupNode[] }
  | { type: "bold"; children: MarkupNode[] }
  | { type: "strike"; children: MarkupNode[] }
  | { type: "italic"; children: MarkupNode[] }
  | { type: "link"; url: string }
  | { type: "mention"; text: string };

const MAX_DEPTH = 4;
const MENTION_MIN = 2;
const MENTION_MAX = 40;

const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;
const MENTION_CHAR = /[\p{L}\p{N}_.]/u;
const WHITE_SPACE = /\s/;
const LANGUAGE_TAG_CHAR = /[A-Za-z0-9+#-]/;
const URL_STOP = new Set([" ", "<", ">", '"', "'", "`"]);
const URL_TRAILING = new Set([".", ",", ";", ":", "!", "?", ")", "]"]);

/** One rule's match: where its node starts and ends, and where a consumed leading character stood. */
interface Match {
  lead: number;
  start: number;
  end: number;
  node: (depth: number) => MarkupNode;
}

// Code points around a position (messages may hold letters outside the basic plane).
function codePointBefore(text: string, index: number): string {
  if (index <= 0) return "";
  const low = text.charCodeAt(index - 1);
  if (low >= 0xdc00 && low <= 0xdfff && index >= 2) {
    const high = text.charCodeAt(index - 2);
    if (high >= 0xd800 && high <= 0xdbff) return text.slice(index - 2, index);
  }
  return text.charAt(index - 1);
}

function codePointAt(text: string, index: number): string {
  const cp = text.codePointAt(index);
  return cp === undefined ? "" : String.fromCodePoint(cp);
}

function isSpace(ch: string): boolean {
  return ch !== "" && WHITE_SPACE.test(ch);
}

class Scanner {
  readonly text: string;
  // Next position, at or after an index, where "```" begins; -1 when none.
  private tripleFrom: Int32Array | null = null;

  constructor(text: string) {
    this.text = text;
  }

  private nextTriple(from: number): number {
    const n = this.text.length;
    if (this.tripleFrom === null) {
      const table = new Int32Array(n + 1);
      table[n] = -1;
      for (let i = n - 1; i >= 0; i--) {
        table[i] = this.text.startsWith("```", i) ? i : (table[i + 1] ?? -1);
      }
      this.tripleFrom = table;
    }
    if (from > n) return -1;
    return this.tripleFrom[from] ?? -1;
  }

  codeBlock(from: number): Match | null {
    const text = this.text;
    const open = this.nextTriple(from);
    if (open < 0) return null;
    // A later opening fence can only find fewer closing fences, so only the first one needs a look.
    let tagEnd = open + 3;
    while (tagEnd < text.length && tagEnd - (open + 3) < 20 && LANGUAGE_TAG_CHAR.test(text.charAt(tagEnd))) tagEnd++;
    let contentStart = -1;
    let close = -1;
    if (text.charAt(tagEnd) === "\n") {
      close = this.nextTriple(tagEnd + 2);
      if (close >= 0) contentStart = tagEnd + 1;
    }
    if (contentStart < 0) {
      close = this.nextTriple(open + 4);
      if (close < 0) return null;
      contentStart = open + 3;
    }
    let body = text.slice(contentStart, close);
    if (body.endsWith("\n")) body = body.slice(0, -1);
    return { lead: open, start: open, end: close + 3, node: () => ({ type: "codeblock", text: body }) };
  }

  inlineCode(from: number): Match | null {
    const text = this.text;
    let i = text.indexOf("`", from);
    while (i >= 0) {
      let j = i + 1;
      while (j < text.length && text.charAt(j) !== "`" && text.charAt(j) !== "\n") j++;
      if (j >= text.length) return null;
      if (text.charAt(j) === "`" && j > i + 1) {
        const body = text.slice(i + 1, j);
        return { lead: i, start: i, end: j + 1, node: () => ({ type: "code", text: body }) };
      }
      i = text.indexOf("`", text.charAt(j) === "`" ? j : j + 1);
    }
    return null;
  }

  spoiler(from: number): Match | null {
    const text = this.text;
    let i = text.indexOf("||", from);
    while (i >= 0) {
      const contentStart = i + 2;
      const j = text.indexOf("|", contentStart);
      if (j < 0) return null;
      if (
        j > contentStart &&
        text.charAt(j + 1) === "|" &&
        text.charAt(contentStart) !== "\n" &&
        text.charAt(j - 1) !== "\n"
      ) {
        const inner = text.slice(contentStart, j);
        return {
          lead: i,
          start: i,
          end: j + 2,
          node: (depth) => ({ type: "spoiler", children: parseMarkup(inner, depth + 1) }),
        };
      }
      i = text.indexOf("||", j === contentStart ? i + 1 : j);
    }
    return null;
  }

  // Bold: the closing "**" is the first one after the opening whose preceding character is neither "*" nor
  // white space. Closings only grow rarer further on, so only the first opening needs a look.
  private boldClose: Int32Array | null = null;

  private nextBoldClose(from: number): number {
    const text = this.text;
    const n = text.length;
    if (this.boldClose === null) {
      const table = new Int32Array(n + 1);
      table[n] = -1;
      for (let j = n - 1; j >= 0; j--) {
        const closes =
          j >= 1 &&
          text.charAt(j) === "*" &&
          text.charAt(j + 1) === "*" &&
          text.charAt(j - 1) !== "*" &&
          !isSpace(text.charAt(j - 1));
        table[j] = closes ? j : (table[j + 1] ?? -1);
      }
      this.boldClose = table;
    }
    if (from > n) return -1;
    return this.boldClose[from] ?? -1;
  }

  bold(from: number): Match | null {
    const text = this.text;
    let i = text.indexOf("**", from);
    while (i >= 0) {
      const first = text.charAt(i + 2);
      if (first !== "" && first !== "*" && !isSpace(first)) {
        const close = this.nextBoldClose(i + 3);
        if (close < 0) return null;
        const inner = text.slice(i + 2, close);
        return {
          lead: i,
          start: i,
          end: close + 2,
          node: (depth) => ({ type: "bold", children: parseMarkup(inner, depth + 1) }),
        };
      }
      i = text.indexOf("**", i + 1);
    }
    return null;
  }

  strike(from: number): Match | null {
    const text = this.text;
    let i = text.indexOf("~~", from);
    while (i >= 0) {
      const contentStart = i + 2;
      const first = text.charAt(contentStart);
      if (first !== "" && first !== "~" && !isSpace(first)) {
        const j = text.indexOf("~", contentStart);
        if (j < 0) return null;
        if (text.charAt(j + 1) === "~" && !isSpace(text.charAt(j - 1))) {
          const inner = text.slice(contentStart, j);
          return {
            lead: i,
            start: i,
            end: j + 2,
            node: (depth) => ({ type: "strike", children: parseMarkup(inner, depth + 1) }),
          };
        }
        i = text.indexOf("~~", j);
      } else {
        i = text.indexOf("~~", i + 1);
      }
    }
    return null;
  }

  // Italics with "*" or "_": the leading condition is the start of the searched text or one character that is
  // neither a letter, a digit nor the marker; the content holds neither the marker nor a line break.
  italic(from: number, marker: string, anchored: boolean): Match | null {
    const text = this.text;
    let i = anchored ? (text.startsWith(marker, from) ? from : -1) : text.indexOf(marker, from);
    while (i >= 0) {
      const before = codePointBefore(text, i);
      const leadOk = i === from || (before !== marker && !LETTER_OR_DIGIT.test(before));
      const first = text.charAt(i + 1);
      let j = i + 1;
      while (j < text.length && text.charAt(j) !== marker && text.charAt(j) !== "\n") j++;
      if (j >= text.length) return null;
      if (
        leadOk &&
        text.charAt(j) === marker &&
        j > i + 1 &&
        !isSpace(first) &&
        !isSpace(text.charAt(j - 1))
      ) {
        const after = codePointAt(text, j + 1);
        if (after === "" || (after !== marker && !LETTER_OR_DIGIT.test(after))) {
          const inner = text.slice(i + 1, j);
          return {
            lead: i === from ? i : i - before.length,
            start: i,
            end: j + 1,
            node: (depth) => ({ type: "italic", children: parseMarkup(inner, depth + 1) }),
          };
        }
      }
      if (anchored) return null;
      // The next marker may open italics itself, so the search goes on from it, not after it.
      i = text.indexOf(marker, j === i + 1 ? i + 1 : text.charAt(j) === marker ? j : j + 1);
    }
    return null;
  }

  link(from: number): Match | null {
    const text = this.text;
    for (let i = from; i < text.length; i++) {
      const ch = text.charAt(i);
      if (ch !== "h" && ch !== "H") continue;
      let k = i + 4;
      if (text.slice(i, k).toLowerCase() !== "http") continue;
      if (text.charAt(k) === "s" || text.charAt(k) === "S") k++;
      if (!text.startsWith("://", k)) continue;
      k += 3;
      let end = k;
      while (end < text.length && !URL_STOP.has(text.charAt(end)) && !isSpace(text.charAt(end))) end++;
      if (end === k) continue;
      while (end > k && URL_TRAILING.has(text.charAt(end - 1))) end--;
      // Trailing punctuation never reaches into "://", so the kept address always has its scheme.
      const url = text.slice(i, end);
      return { lead: i, start: i, end, node: () => ({ type: "link", url }) };
    }
    return null;
  }

  mention(from: number, anchored: boolean): Match | null {
    const text = this.text;
    let i = anchored ? (text.startsWith("@", from) ? from : -1) : text.indexOf("@", from);
    while (i >= 0) {
      const before = codePointBefore(text, i);
      const leadOk = i === from || (before !== "@" && before !== "_" && before !== "." && !LETTER_OR_DIGIT.test(before));
      let end = i + 1;
      let count = 0;
      while (count < MENTION_MAX && end < text.length) {
        const cp = codePointAt(text, end);
        if (!MENTION_CHAR.test(cp)) break;
        end += cp.length;
        count++;
      }
      if (leadOk && count >= MENTION_MIN) {
        const name = text.slice(i, end);
        return {
          lead: i === from ? i : i - before.length,
          start: i,
          end,
          node: () => ({ type: "mention", text: name }),
        };
      }
      if (anchored) return null;
      i = text.indexOf("@", i + 1);
    }
    return null;
  }
}

/** `anchored`: only a match that begins right at `from` (for the rules with a leading condition). */
type RuleScan = (scanner: Scanner, from: number, anchored: boolean) => Match | null;

// In their order of priority; on equal starts the earlier rule wins.
const RULES: { scan: RuleScan; leading: boolean }[] = [
  { scan: (s, from) => s.codeBlock(from), leading: false },
  { scan: (s, from) => s.inlineCode(from), leading: false },
  { scan: (s, from) => s.spoiler(from), leading: false },
  { scan: (s, from) => s.bold(from), leading: false },
  { scan: (s, from) => s.strike(from), leading: false },
  { scan: (s, from, anchored) => s.italic(from, "*", anchored), leading: true },
  { scan: (s, from, anchored) => s.italic(from, "_", anchored), leading: true },
  { scan: (s, from) => s.link(from), leading: false },
  { scan: (s, from, anchored) => s.mention(from, anchored), leading: true },
];

function pushText(nodes: MarkupNode[], text: string): void {
  if (text === "") return;
  const last = nodes[nodes.length - 1];
  if (last && last.type === "text") {
    nodes[nodes.length - 1] = { type: "text", text: last.text + text };
  } else {
    nodes.push({ type: "text", text });
  }
}

/** The nodes of a message text; at depth 4 or more the text stays literal. */
export function parseMarkup(text: string, depth = 0): MarkupNode[] {
  const nodes: MarkupNode[] = [];
  if (depth >= MAX_DEPTH) {
    pushText(nodes, text);
    return nodes;
  }
  const scanner = new Scanner(text);
  // Per rule: the match found last (null: none from that position on), undefined before the first search.
  const remembered: (Match | null | undefined)[] = RULES.map(() => undefined);
  let pos = 0;
  while (pos < text.length) {
    let best: Match | null = null;
    for (let r = 0; r < RULES.length; r++) {
      const rule = RULES[r]!;
      let match = remembered[r];
      if (match === undefined || (match !== null && match.lead < pos)) {
        match = rule.scan(scanner, pos, false);
      } else if (rule.leading && (match === null || match.start > pos)) {
        // The start of the remaining text satisfies the leading condition by itself: a match may begin there.
        const atStart = rule.scan(scanner, pos, true);
        if (atStart !== null) match = atStart;
      }
      remembered[r] = match;
      if (match !== null && (best === null || match.start < best.start)) best = match;
    }
    if (best === null) break;
    pushText(nodes, text.slice(pos, best.start));
    const node = best.node(depth);
    nodes.push(node);
    pos = best.end;
  }
  pushText(nodes, text.slice(pos));
  return mergeTexts(nodes);
}

function mergeTexts(nodes: MarkupNode[]): MarkupNode[] {
  const merged: MarkupNode[] = [];
  for (const node of nodes) {
    if (node.type === "text") pushText(merged, node.text);
    else merged.push(node);
  }
  return merged;
}

/** Whether the text needs an HTML version: a top-level node other than text, link or mention. */
export function hasMarkup(text: string): boolean {
  return parseMarkup(text).some((node) => node.type !== "text" && node.type !== "link" && node.type !== "mention");
}

function nodesToPlain(nodes: MarkupNode[]): string {
  let out = "";
  for (const node of nodes) {
    switch (node.type) {
      case "text":
      case "code":
      case "codeblock":
      case "mention":
        out += node.text;
        break;
      case "link":
        out += node.url;
        break;
      case "spoiler":
        out += "(spoiler)";
        break;
      default:
        out += nodesToPlain(node.children);
    }
  }
  return out;
}

/** The text without markup, for notifications, quotes, previews and search. */
export function markupToPlain(text: string): string {
  return nodesToPlain(parseMarkup(text));
}

/** Ampersand first, then "<", ">" and the double quote; the single quote is kept. */
export function escapeHtml(text: string): string {
  return text.replaceAll("&", "&amp;").replaceAll("<", "&lt;").replaceAll(">", "&gt;").replaceAll('"', "&quot;");
}

function nodesToHtml(nodes: MarkupNode[]): string {
  let out = "";
  for (const node of nodes) {
    switch (node.type) {
      case "text":
        out += escapeHtml(node.text).replaceAll("\n", "<br/>");
        break;
      case "mention":
        out += escapeHtml(node.text);
        break;
      case "code":
        out += `<code>${escapeHtml(node.text)}</code>`;
        break;
      case "codeblock":
        out += `<pre><code>${escapeHtml(node.text)}</code></pre>`;
        break;
      case "link": {
        const url = escapeHtml(node.url);
        out += `<a href="${url}">${url}</a>`;
        break;
      }
      case "bold":
        out += `<strong>${nodesToHtml(node.children)}</strong>`;
        break;
      case "italic":
        out += `<em>${nodesToHtml(node.children)}</em>`;
        break;
      case "strike":
        out += `<del>${nodesToHtml(node.children)}</del>`;
        break;
      case "spoiler":
        out += `<span data-mx-spoiler>${nodesToHtml(node.children)}</span>`;
        break;
    }
  }
  return out;
}

/** The HTML sent as a message's "formatted_body" (only ever sent, never rendered by this client). */
export function markupToHtml(text: string): string {
  return nodesToHtml(parseMarkup(text));
}
