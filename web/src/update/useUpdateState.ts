import { useEffect, useState } from "react";
import { showToast } from "../notices/toast";
import { isDesktopShell } from "../shell/bridge";
import {
  RECHECK_MS,
  checkForUpdates,
  onUpdateState,
  releaseNotesAfterUpdate,
  updateState,
  type UpdateState,
} from "./updateFlow";

/** The current update state, without starting checks (for views that only show it). */
export function useUpdateSnapshot(): UpdateState {
  const [value, setValue] = useState(updateState);
  useEffect(() => {
    setValue(updateState());
    return onUpdateState(setValue);
  }, []);
  return value;
}

/** The update state for a view that also keeps it fresh: a check when shown, then every six hours. */
export function useUpdateState(): UpdateState {
  const value = useUpdateSnapshot();
  useEffect(() => {
    void checkForUpdates();
    const timer = setInterval(() => void checkForUpdates(), RECHECK_MS);
    return () => clearInterval(timer);
  }, []);
  return value;
}

/** The application root's part: the state kept fresh, and the new version's notes once per version change. */
export function useUpdateFlow(userId: string | null): void {
  useUpdateState();
  useEffect(() => {
    if (userId === null || !isDesktopShell()) return;
    let alive = true;
    void releaseNotesAfterUpdate().then((found) => {
      if (!alive || !found) return;
      showToast({
        kind: "info",
        title: `Novidades da versão ${found.version}`,
        body: found.notes,
        ttl: 0,
        actions: [{ label: "Entendi", primary: true, run: () => {} }],
      });
    });
    return () => {
      alive = false;
    };
  }, [userId]);
}
