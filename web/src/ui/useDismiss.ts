import { useEffect, type RefObject } from "react";
import { useEscapeLayer } from "./escapeLayer";

/**
 * Closes a popup on a click outside it or on Escape. `toggle`, the button that opens it, counts as inside, so a
 * click there toggles once instead of closing and opening again.
 */
export function useDismiss(
  open: boolean,
  ref: RefObject<HTMLElement | null>,
  close: () => void,
  toggle?: RefObject<HTMLElement | null>,
): void {
  useEscapeLayer(open, close);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (!(e.target instanceof Node) || !ref.current || ref.current.contains(e.target)) return;
      if (toggle?.current?.contains(e.target)) return;
      close();
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [open, ref, close, toggle]);
}
