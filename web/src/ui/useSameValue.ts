// Keeps a value's identity while its content stays the same, so a memoised child given data rebuilt on every
// render (a list re-read from the service, a map made from it) sees no change and draws nothing again.
import { useMemo } from "react";

/** The value as first seen with this content (plain data: compared by its JSON text). */
export function useSameValue<T>(value: T): T {
  const text = JSON.stringify(value);
  // The content is the dependency, not the identity.
  return useMemo(() => value, [text]);
}
