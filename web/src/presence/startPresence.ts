// The presence loop runs only inside the desktop program, while a user is signed in.
import { isDesktopShell } from "../shell/bridge";
import { PresenceLoop, defaultPresenceDeps } from "./presenceLoop";

export function startPresence(): () => void {
  if (!isDesktopShell()) return () => {};
  const loop = new PresenceLoop(defaultPresenceDeps());
  loop.start();
  return () => loop.stop();
}
