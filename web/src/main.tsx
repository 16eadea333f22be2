// The page's entry module: start-up in the order the page relies on.
import "./styles/fonts.css";
import "./styles/app.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppRoot } from "./app/AppRoot";
import { linkVoiceRoom } from "./app/voiceRoomLink";
import { linkSignOutForgetting } from "./app/signOutLink";
import { signedInUser } from "./auth/user";
import { linkMatrixAccount } from "./matrix/session";
import { interceptLinks } from "./app/links";
import { applyTheme, applyUiPrefs, followSystemTheme, readTheme, readUiPrefs } from "./prefs/displayPrefs";
import { installConsoleCapture } from "./log/consoleCapture";
import { restCaretWhenIdle } from "./ui/caretRest";
import { watchBrowserOnline } from "./service/connection";
import { invoke, isDesktopShell } from "./shell/bridge";

const SPLASH_OUT_MS = 50;
const SPLASH_REMOVE_MS = 300;
const HEALTHY_MARK_MS = 8000;

installConsoleCapture();
watchBrowserOnline();
applyTheme(readTheme());
applyUiPrefs(readUiPrefs());
followSystemTheme();
interceptLinks();
restCaretWhenIdle();
// The engines are wired here, before the first render: no module does anything when it is imported.
linkVoiceRoom();
linkSignOutForgetting();
linkMatrixAccount(() => signedInUser()?.id ?? "");

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
}

setTimeout(() => {
  const splash = document.getElementById("splash");
  if (!splash) return;
  splash.classList.add("out");
  setTimeout(() => splash.remove(), SPLASH_REMOVE_MS);
}, SPLASH_OUT_MS);

if (isDesktopShell()) {
  setTimeout(() => {
    invoke("mark_healthy").catch(() => {});
  }, HEALTHY_MARK_MS);
}
