#!/usr/bin/env bash
# The desktop shell with the real binary: the main window maps with the manifest's size (a screenshot is
# kept under the build folder), a second start hands over and exits 0, closing hides, the tray shows the
# window again and quits, and "--minimized" stays hidden with its log line. The page engine's process tree
# listens on no TCP port and carries no secret on a command line, comes back when its renderer or the
# browser itself is killed, and ends within 2 s of the program being killed.
set -euo pipefail
: "${MV_BINARY:?}" "${MV_BUILD_DIR:?}"
if [ -z "${DISPLAY:-}" ] || [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  echo "needs the test session (scripts/with-session)"; exit 1
fi

scratch=$(mktemp -d /tmp/mv-shell-XXXXXX)
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$scratch"; }
trap cleanup EXIT
# Own runtime and data folders: other tests of the session run their own instances beside this one.
export XDG_RUNTIME_DIR="$scratch/run" LOCALAPPDATA="$scratch/appdata"
export XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
log="$LOCALAPPDATA/Mirevalta/logs/mirevalta.log"

fail() {
  echo "FAIL: $*"
  [ -f "$log" ] && cat "$log"
  [ -f "$scratch/out.txt" ] && tail -c 20000 "$scratch/out.txt"
  exit 1
}
# A command that fails outside `fail` still says where.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND"; [ -f "$log" ] && cat "$log"' ERR
# Polls `$1` (a command) every 0.1 s, at most `$2` times.
wait_until() { for _ in $(seq 1 "$2"); do eval "$1" && return 0; sleep 0.1; done; return 1; }
browser_dir="$LOCALAPPDATA/Mirevalta/browser"
# The processes of the page engine: every one carries the program's own profile folder.
engine_pids() { pgrep -f -- "--user-data-dir=$browser_dir" || true; }
visible_window() { xdotool search --onlyvisible --pid "$pid" --name '^Mirevalta$' 2>/dev/null | head -1; }
tray() { gdbus call --session --dest "org.kde.StatusNotifierItem-$pid-1" "$@" >/dev/null; }

start() {
  "$MV_BINARY" "$@" >>"$scratch/out.txt" 2>&1 &
  pid=$!
  wait_until "gdbus introspect --session --dest org.kde.StatusNotifierItem-$pid-1 --object-path /MenuBar >/dev/null 2>&1" 200 ||
    fail "the tray item did not appear"
}
quit_by_tray() {
  tray --object-path /MenuBar --method com.canonical.dbusmenu.Event 10 clicked '<"">' 0
  local code=0
  wait_until "! kill -0 $pid 2>/dev/null" 100 || fail "quit did not end the program"
  wait "$pid" || code=$?
  pid=""
  [ "$code" -eq 0 ] || fail "quit ended with code $code"
}

# A plain start shows the window with the manifest's size.
start
# The window found is the one kept: a second search can fail while another test's window goes.
wait_until 'window=$(visible_window) && [ -n "$window" ]' 200 || fail "the main window did not map"
geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
[ "$geometry" = "1280x800" ] || fail "window geometry $geometry"
sleep 1  # the page paints
mkdir -p "$MV_BUILD_DIR/artifacts"
ffmpeg -loglevel error -y -f x11grab -video_size 1920x1080 -i "$DISPLAY" -frames:v 1 \
  "$MV_BUILD_DIR/artifacts/shell-window.png" || fail "no screenshot"

# The page engine's tree: no TCP listener, no invocation key (64 hex digits) or token on a command line.
tree="$pid $(engine_pids)"
for p in $tree; do
  ss -ltnpH | grep -q "pid=$p," && fail "process $p listens on TCP: $(ss -ltnp | grep "pid=$p,")"
  tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | grep -Eq '[0-9a-f]{64}' && fail "a secret on the command line of $p"
done
grep -q -- '--remote-debugging-pipe' <(for p in $(engine_pids); do tr '\0' ' ' <"/proc/$p/cmdline"; echo; done) ||
  fail "the browser was not started with its pipe"

# The menu the tray host draws: ten entries with their texts.
layout=$(gdbus call --session --dest "org.kde.StatusNotifierItem-$pid-1" --object-path /MenuBar \
  --method com.canonical.dbusmenu.GetLayout -- 0 -1 '@as []')
for text in 'Abrir Mirevalta' '⛔ Não perturbe' 'Sair da sala de voz' "'Sair'"; do
  grep -qF -- "$text" <<<"$layout" || fail "menu without $text: $layout"
done

# Closing hides the window; the process and the tray stay.
wmctrl -i -c "$window"
wait_until '[ -z "$(visible_window)" ]' 100 || fail "closing did not hide the window"
kill -0 "$pid" || fail "closing ended the program"

# A second start with a link hands over and ends with 0; the running one shows its window.
code=0
timeout 20 "$MV_BINARY" "mirevalta://join/AbC123" || code=$?
[ "$code" -eq 0 ] || fail "second start ended with $code"
wait_until '[ -n "$(visible_window)" ]' 100 || fail "a second start did not show the window"
[ "$(grep -c 'início da versão' "$log")" -eq 2 ] || fail "both starts are logged"

# Left click on the icon (the host's Activate) shows the window again.
wmctrl -i -c "$window"
wait_until '[ -z "$(visible_window)" ]' 100 || fail "closing did not hide the window"
tray --object-path /StatusNotifierItem --method org.kde.StatusNotifierItem.Activate 0 0
wait_until '[ -n "$(visible_window)" ]' 100 || fail "the tray click did not show the window"

# The link scheme is registered for this user.
grep -q '^MimeType=x-scheme-handler/mirevalta;$' "$XDG_DATA_HOME/applications/mirevalta-url-handler.desktop" ||
  fail "no scheme handler entry"
grep -q '^x-scheme-handler/mirevalta=mirevalta-url-handler.desktop' "$XDG_CONFIG_HOME/mimeapps.list" ||
  fail "the scheme handler is not the default"

# A killed renderer comes back with the page reloaded; a killed browser is started again.
renderer=$(pgrep -f -- "--type=renderer.*--user-data-dir=$browser_dir|--user-data-dir=$browser_dir.*--type=renderer" | head -1)
[ -n "$renderer" ] || fail "no renderer process"
kill -9 "$renderer"
wait_until "grep -q 'recarregando' '$log'" 100 || fail "a killed renderer was not reloaded"
browser=$(pgrep -P "$pid" -f -- "--user-data-dir=$browser_dir" | head -1)
[ -n "$browser" ] || fail "no browser process"
kill -9 "$browser"
wait_until "grep -q 'reiniciando' '$log'" 100 || fail "a killed browser was not restarted"
wait_until '[ -n "$(visible_window)" ]' 200 || fail "the window did not come back after the browser was killed"
kill -0 "$pid" || fail "the program ended with its browser"

quit_by_tray
grep -q 'aberto com o Windows' "$log" && fail "a plain start logged the minimized line"

# A start at logon stays in the tray until shown.
start --minimized
sleep 2
[ -z "$(visible_window)" ] || fail "--minimized showed the window"
grep -q '\[info\] app: aberto com o Windows: fica na bandeja$' "$log" || fail "no minimized log line"
tray --object-path /MenuBar --method com.canonical.dbusmenu.Event 1 clicked '<"">' 0
wait_until '[ -n "$(visible_window)" ]' 100 || fail "the tray's open item did not show the window"
geometry=$(xdotool getwindowgeometry "$(visible_window)" | sed -n 's/.*Geometry: //p')
[ "$geometry" = "1280x800" ] || fail "window geometry after a minimized start: $geometry"
quit_by_tray
wait_until '[ -z "$(engine_pids)" ]' 50 || fail "the browser outlived a quit"

# Killed outright, the program takes its browser along within 2 s.
start
wait_until '[ -n "$(engine_pids)" ]' 100 || fail "no browser after a start"
kill -9 "$pid"
wait "$pid" 2>/dev/null || true
pid=""
sleep 2
[ -z "$(engine_pids)" ] || fail "browser processes left 2 s after SIGKILL: $(engine_pids)"
echo "ok"
