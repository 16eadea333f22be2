// Handlers with one identity for the life of a component that always run the newest version, so the rows a
// view hands them to stay memoised however often the view itself draws.
import { useLayoutEffect, useMemo, useRef } from "react";

type AnyHandler = (...args: unknown[]) => unknown;

/** The same object on every render (for the same names); each function calls the one of the latest render. */
export function useStableHandlers<T extends object>(handlers: T): T {
  const latest = useRef(handlers);
  useLayoutEffect(() => {
    latest.current = handlers;
  });
  const names = Object.keys(handlers).join(" ");
  return useMemo(() => {
    const stable: Record<string, AnyHandler> = {};
    for (const name of names.split(" ")) {
      stable[name] = (...args: unknown[]) => (latest.current as Record<string, AnyHandler>)[name]!(...args);
    }
    return stable as T;
  }, [names]);
}
