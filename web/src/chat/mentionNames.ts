// A mention chip takes a member's whole display name. The markup ends a mention at the first space, while the
// composer completes a mention as "@" and the member's name, spaces and all ("@Ana Lima"): where the words after
// a mention complete a member's name, they belong to the chip.
import type { MarkupNode } from "./markup";

const NAME_GOES_ON = /^[\p{L}\p{N}_]/u;

/** The whole "@{name}" that `mention` and the text after it spell for one of `names`, the longest first. */
function wholeName(mention: string, after: string, names: readonly string[]): string | null {
  let best: string | null = null;
  for (const name of names) {
    const full = `@${name}`;
    if (full.length <= mention.length || !full.startsWith(mention)) continue;
    const rest = full.slice(mention.length);
    if (!after.startsWith(rest) || NAME_GOES_ON.test(after.slice(rest.length))) continue;
    if (best === null || full.length > best.length) best = full;
  }
  return best;
}

export function widenMentions(nodes: readonly MarkupNode[], names: readonly string[]): MarkupNode[] {
  const out: MarkupNode[] = [];
  for (let i = 0; i < nodes.length; i++) {
    const node = nodes[i]!;
    const next = nodes[i + 1];
    if (node.type === "mention" && next?.type === "text") {
      const full = wholeName(node.text, next.text, names);
      if (full !== null) {
        out.push({ type: "mention", text: full });
        const rest = next.text.slice(full.length - node.text.length);
        if (rest !== "") out.push({ type: "text", text: rest });
        i++;
        continue;
      }
    }
    if (node.type === "bold" || node.type === "italic" || node.type === "strike" || node.type === "spoiler") {
      out.push({ ...node, children: widenMentions(node.children, names) });
      continue;
    }
    out.push(node);
  }
  return out;
}
