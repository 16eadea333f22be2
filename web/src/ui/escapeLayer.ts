// Escape closes the topmost layer only: a dialog over the squad settings, a menu over a panel, the search
// palette over a screen. Every layer that Escape closes stands in one stack, in the order it opened; one
// listener, ahead of every other, hands the key to the top of the stack and to nothing beneath it.
import { useEffect, useRef } from "react";

type Layer = { close: () => void };

const layers: Layer[] = [];

function onKey(event: KeyboardEvent): void {
  if (event.key !== "Escape") return;
  const top = layers[layers.length - 1];
  if (!top) return;
  event.preventDefault();
  event.stopPropagation();
  top.close();
}

/**
 * Makes the caller a layer while `open`. `close` runs when Escape reaches it; a layer that Escape must not
 * close (an alert waiting for its answer) passes nothing and still keeps the key from the layers beneath.
 */
export function useEscapeLayer(open: boolean, close: () => void = () => {}): void {
  const latest = useRef(close);
  useEffect(() => {
    latest.current = close;
  });
  useEffect(() => {
    if (!open) return;
    const layer: Layer = { close: () => latest.current() };
    if (layers.length === 0) window.addEventListener("keydown", onKey, true);
    layers.push(layer);
    return () => {
      const index = layers.indexOf(layer);
      if (index >= 0) layers.splice(index, 1);
      if (layers.length === 0) window.removeEventListener("keydown", onKey, true);
    };
  }, [open]);
}
