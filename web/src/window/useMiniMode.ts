import { useEffect, useState } from "react";
import { isMiniMode, onMiniMode } from "./miniMode";

/** The mini mode's current value, kept current for a component. */
export function useMiniMode(): boolean {
  const [mini, setMini] = useState(isMiniMode);
  useEffect(() => {
    setMini(isMiniMode());
    return onMiniMode(setMini);
  }, []);
  return mini;
}
