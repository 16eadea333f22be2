#pragma once
// What the browser would otherwise do on its own in the program's windows: open browser windows and tabs
// (Ctrl+N, Ctrl+T, Ctrl+Shift+N, a link's middle click), its developer tools (F12, Ctrl+Shift+I/J/C, the
// context menu's "Inspect"), zoom (Ctrl with -, +, 0 or the wheel), print, save, view source, find,
// history, downloads and bookmarks, reload the page (F5, Ctrl+R: drafts, a call and the voice room would go
// with it) and enter its own fullscreen (F11, where a close from the window manager does nothing). A key
// the page handles first is not the browser's to act on, so a script of the host's own (in a world of its
// own, which the page cannot reach) marks each such key as handled; the page still sees every key. It runs in
// every frame of the window, whatever its origin or process: a key pressed while a frame of another site (a
// video player) has the focus reaches the browser from that frame.

namespace mv::platform {

// The script's world: the page's own scripts never run in it.
inline constexpr char kBrowserKeysWorld[] = "mirevalta-guard";

inline constexpr char kBrowserKeysGuard[] = R"JS((() => {
  if (window.__mvGuard) return;
  window.__mvGuard = true;
  const withCtrl = new Set(["KeyN", "KeyT", "KeyP", "KeyS", "KeyU", "KeyF", "KeyG", "KeyH", "KeyJ", "KeyD",
    "KeyO", "KeyR", "Minus", "Equal", "Digit0", "NumpadAdd", "NumpadSubtract", "Numpad0"]);
  const withCtrlShift = new Set(["KeyI", "KeyC", "KeyB", "KeyM", "Delete"]);
  const alone = new Set(["F1", "F3", "F7", "F12"]);
  // Reload and fullscreen with any modifiers (Ctrl+F5 and Shift+F5 reload too).
  const always = new Set(["F5", "F11"]);
  const browsers = (e) => {
    const ctrl = e.ctrlKey || e.metaKey;
    if (always.has(e.key)) return true;
    if (ctrl && !e.altKey && withCtrl.has(e.code)) return true;
    if (ctrl && e.shiftKey && !e.altKey && withCtrlShift.has(e.code)) return true;
    if (!ctrl && !e.altKey && alone.has(e.key)) return true;
    if (e.shiftKey && !ctrl && e.key === "Escape") return true;  // the browser's task manager
    return e.altKey && !ctrl && (e.code === "Home" || e.code === "KeyF" || e.code === "KeyE");
  };
  const stop = (e) => { if (browsers(e)) e.preventDefault(); };
  window.addEventListener("keydown", stop, true);
  window.addEventListener("keyup", stop, true);
  const wheel = (e) => { if (e.ctrlKey) e.preventDefault(); };
  window.addEventListener("wheel", wheel, { capture: true, passive: false });
  window.addEventListener("contextmenu", (e) => e.preventDefault(), true);
  // A middle click on a link would open it in a browser tab of its own.
  const middle = (e) => {
    const link = e.target instanceof Element ? e.target.closest("a[href], area[href]") : null;
    if (e.button === 1 && link) e.preventDefault();
  };
  window.addEventListener("auxclick", middle, true);
  window.addEventListener("mousedown", (e) => { if (e.button === 1) e.preventDefault(); }, true);
})();
)JS";

}  // namespace mv::platform
