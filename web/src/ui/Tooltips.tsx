// The client's own tooltips. Elements keep their `title`; when the pointer rests on one, its text moves to
// a tooltip drawn in the theme (the engine's grey native box would otherwise show), and the element keeps
// its accessible name or description from that text.
import { useEffect, useState } from "react";

export const TOOLTIP_DELAY_MS = 450;
const TIP_ATTR = "data-tip";
const LENT_ATTR = "data-tip-lent";

interface Shown {
  text: string;
  x: number;
  y: number;
  below: boolean;
}

/** Takes the native title off `el` (so the engine draws nothing) and answers its text. */
export function adoptTitle(el: Element): string | null {
  const title = el.getAttribute("title");
  if (title !== null && title !== "") {
    el.removeAttribute("title");
    el.setAttribute(TIP_ATTR, title);
    // What the title gave assistive technology stays: the name of an element without one, else a description.
    // A name or description taken from an earlier title follows the new one.
    const lent = el.getAttribute(LENT_ATTR);
    if (lent) el.removeAttribute(lent);
    const named = el.hasAttribute("aria-label") || el.hasAttribute("aria-labelledby") || (el.textContent ?? "").trim() !== "";
    const into = !named ? "aria-label" : el.getAttribute("aria-label") !== title && !el.hasAttribute("aria-description") ? "aria-description" : null;
    if (into) {
      el.setAttribute(into, title);
      el.setAttribute(LENT_ATTR, into);
    } else {
      el.removeAttribute(LENT_ATTR);
    }
  }
  return el.getAttribute(TIP_ATTR);
}

function tipped(target: EventTarget | null): Element | null {
  return target instanceof Element ? target.closest(`[title]:not([title=""]), [${TIP_ATTR}]`) : null;
}

export function Tooltips() {
  const [shown, setShown] = useState<Shown | null>(null);
  useEffect(() => {
    let timer = 0;
    let current: Element | null = null;
    const hide = () => {
      window.clearTimeout(timer);
      current = null;
      setShown(null);
    };
    const over = (event: PointerEvent) => {
      const el = tipped(event.target);
      if (el === current) return;
      hide();
      if (!el) return;
      const text = adoptTitle(el);
      if (!text) return;
      current = el;
      timer = window.setTimeout(() => {
        if (current !== el || !el.isConnected) return;
        const box = el.getBoundingClientRect();
        const below = box.top < 48;
        setShown({ text, x: box.left + box.width / 2, y: below ? box.bottom + 6 : box.top - 6, below });
      }, TOOLTIP_DELAY_MS);
    };
    const out = (event: PointerEvent) => {
      if (current && !(event.relatedTarget instanceof Node && current.contains(event.relatedTarget))) hide();
    };
    document.addEventListener("pointerover", over);
    document.addEventListener("pointerout", out);
    document.addEventListener("pointerdown", hide, true);
    document.addEventListener("keydown", hide, true);
    document.addEventListener("scroll", hide, true);
    return () => {
      hide();
      document.removeEventListener("pointerover", over);
      document.removeEventListener("pointerout", out);
      document.removeEventListener("pointerdown", hide, true);
      document.removeEventListener("keydown", hide, true);
      document.removeEventListener("scroll", hide, true);
    };
  }, []);
  if (!shown) return null;
  return (
    <div
      className={shown.below ? "tooltip below" : "tooltip"}
      role="tooltip"
      style={{ left: Math.max(8, Math.min(window.innerWidth - 8, shown.x)), top: shown.y }}
    >
      {shown.text}
    </div>
  );
}
