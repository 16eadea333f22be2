#!/usr/bin/env bash
# The desktop shell with the real binary: the main window maps with the manifest's size (a screenshot is
# kept under the build folder), a second start hands over and exits 0, closing hides, the tray shows the
# window again and quits, and "--minimized" stays hidden with its log line; without a tray host the window
# is minimised instead of hidden; a page that never paints still has its window shown, in the program's own
# background. The page engine's process tree
# listens on no TCP port and carries no secret on a command line, comes back when its renderer or the
# browser itself is killed, and ends with the program when it is killed. A close keeps the page while a
# frame in it navigates, a quit from the tray keeps what the page stored, and "--minimized" stays hidden
# with no window manager as well. It runs as an ordinary user, its browser sandboxed, and nothing but the
# program's page shows in the window.
set -euo pipefail
: "${MV_BINARY:?}" "${MV_BUILD_DIR:?}"
. "$MV_SOURCE_DIR/tests/helpers/as_ordinary_user.sh"
if [ -z "${DISPLAY:-}" ] || [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  echo "needs the test session (scripts/with-session)"; exit 1
fi

. "$MV_SOURCE_DIR/tests/helpers/program_scratch.sh" shell
watcher_pid=""
host_pid=""
xvfb=""
recorder=""
top_level=""
cleanup() {
  for p in "$pid" "$host_pid" "$watcher_pid" "$xvfb" "$recorder" "$top_level"; do [ -n "$p" ] && kill "$p" 2>/dev/null; done
  end_program_and_clear_scratch
}
trap cleanup EXIT

# Shows what the program printed as well.
fail() {
  echo "FAIL: $*"
  [ -f "$log" ] && cat "$log"
  [ -f "$scratch/out.txt" ] && tail -c 20000 "$scratch/out.txt"
  exit 1
}
# A command that fails outside `fail` still says where.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND"; [ -f "$log" ] && cat "$log"' ERR
# The processes of the page engine: every one carries the program's own profile folder.
engine_pids() { pgrep -f -- "--user-data-dir=$browser_dir" || true; }
visible_window() { xdotool search --onlyvisible --pid "$pid" --name '^Mirevalta$' 2>/dev/null | head -1; }
tray() { gdbus call --session --dest "org.kde.StatusNotifierItem-$pid-1" "$@" >/dev/null; }

# The desktop's tray: the real watcher, and a host registered with it as a desktop panel registers (what the
# panel would draw and click, the test does over the bus). Stock GNOME has neither.
start_tray_host() {
  if [ -z "$watcher_pid" ]; then
    status-notifier-watcher >"$scratch/watcher.log" 2>&1 &
    watcher_pid=$!
    wait_until "gdbus introspect --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher >/dev/null 2>&1" 100 ||
      fail "no tray watcher"
  fi
  : >"$scratch/host.out"
  /usr/bin/python3 "$MV_SOURCE_DIR/tests/shell/tray_host.py" >"$scratch/host.out" 2>&1 &
  host_pid=$!
  wait_until "grep -q ready '$scratch/host.out'" 100 || fail "the tray host did not register"
}
stop_tray_host() { kill "$host_pid"; wait "$host_pid" 2>/dev/null || true; host_pid=""; }
# The program's main window that the window manager keeps iconified (in the taskbar, not in the tray).
iconic_window() {
  for w in $(xdotool search --pid "$pid" --name '^Mirevalta$' 2>/dev/null); do
    xprop -id "$w" WM_STATE 2>/dev/null | grep -q 'window state: Iconic' && { echo "$w"; return 0; }
  done
  return 1
}

start() {
  "$MV_BINARY" "$@" >>"$scratch/out.txt" 2>&1 &
  pid=$!
  wait_seconds "gdbus introspect --session --dest org.kde.StatusNotifierItem-$pid-1 --object-path /MenuBar >/dev/null 2>&1" 60 ||
    fail "the tray item did not appear"
}
quit_by_tray() {
  tray --object-path /MenuBar --method com.canonical.dbusmenu.Event 10 clicked '<"">' 0
  local code=0
  wait_until "! kill -0 $pid 2>/dev/null" 200 || fail "quit did not end the program"
  wait "$pid" || code=$?
  pid=""
  [ "$code" -eq 0 ] || fail "quit ended with code $code"
}

# A plain start shows the window with the manifest's size, centred, as the program's (its title, both halves
# of its class, its icon), without the window manager's frame and dark from its first frame when the system
# prefers dark: the start is recorded at the window's place from before the program runs.
start_tray_host
read -r screen_w screen_h < <(xdotool getdisplaygeometry)
place_x=$(((screen_w - 1280) / 2)) place_y=$(((screen_h - 800) / 2))
# The 30 pixels above the window are recorded as well: a frame of the window manager's would show there.
ffmpeg -loglevel error -f x11grab -draw_mouse 0 -framerate 15 -video_size 1280x830 -i "$DISPLAY+$place_x,$((place_y - 30))" \
  -t 60 -vf scale=160:83:flags=neighbor -f rawvideo -pix_fmt rgb24 "$scratch/start.rgb" </dev/null &
recorder=$!
# What the window manager does at the top level: a frame of its own around the window would show as a window
# larger than the client by the frame's borders and title bar.
xev -root -event substructure >"$scratch/top-level.txt" 2>&1 &
top_level=$!
sleep 0.5
GTK_THEME=Adwaita:dark start
# The window found is the one kept: a second search can fail while another test's window goes.
wait_until 'window=$(visible_window) && [ -n "$window" ]' 200 || fail "the main window did not map"
geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
[ "$geometry" = "1280x800" ] || fail "window geometry $geometry"
corner=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left [XY]: *//p' | paste -sd,)
[ "$corner" = "$place_x,$place_y" ] || fail "the window is at $corner, not centred at $place_x,$place_y"
class=$(xprop -id "$window" WM_CLASS)
[ "$class" = 'WM_CLASS(STRING) = "mirevalta.localhost", "Mirevalta"' ] || fail "the window's class is not the program's: $class"
xprop -id "$window" _NET_WM_ICON | grep -q '^_NET_WM_ICON(CARDINAL) = ' || fail "the window has no icon"
sleep 1  # the page paints
kill -INT "$recorder"
kill "$top_level"  # a job in the background of a script ignores the interrupt
wait "$recorder" || true
wait "$top_level" || true
recorder="" top_level=""
framed=$(sed -n 's/.*width \([0-9]*\), height \([0-9]*\).*/\1 \2/p' "$scratch/top-level.txt" |
  awk '$1 > 1280 && $1 <= 1300 && $2 > 800 && $2 <= 840' | head -1)
[ -z "$framed" ] || fail "the window manager framed the window at its start ($framed)"
# Every frame from the window's first on is the program's: none light, and none of one flat colour other than
# the program's background, as the browser's own background is before a page paints (its toolkit's grey,
# white, near-black), neither before the splash nor between it and the page (the desktop around is black, so
# the first frame that is not black is the window's first); and no frame shows the window manager's title bar
# above it.
# `check_frames FILE SPLASH`: SPLASH "splash" when some frame must show the splash.
check_frames() {
  /usr/bin/python3 - "$1" "$2" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
width, above, rows = 160, 3, 83
size = width * rows * 3
frames = [data[i:i + size] for i in range(0, len(data) - size + 1, size)]
split = width * above * 3
first = next((n for n, f in enumerate(frames) if max(f[split:]) > 16), None)
if first is None:
    sys.exit("no frame showed the window")
splash = 0
programs = lambda p: abs(p[0] - 0x21) <= 4 and abs(p[1] - 0x1e) <= 4 and abs(p[2] - 0x2b) <= 4
for n, f in enumerate(frames[first:], first):
    if max(f[:split]) > 16:
        sys.exit(f"frame {n} ({n - first} after the first) shows a frame above the window")
    pixels = [f[i:i + 3] for i in range(split, size, 3)]
    light = sum(1 for p in pixels if min(p) >= 160) / len(pixels)
    if light > 0.25:
        mean = [sum(p[c] for p in pixels) // len(pixels) for c in range(3)]
        sys.exit(f"frame {n} of {len(frames)} ({n - first} after the first) is light: {light:.0%}, mean {mean}")
    if len(set(pixels)) == 1 and not programs(pixels[0]):
        sys.exit(f"frame {n} of {len(frames)} ({n - first} after the first) is one flat colour, {list(pixels[0])}")
    splash += sum(1 for p in pixels if programs(p)) > len(pixels) / 2
if splash == 0 and sys.argv[2] == "splash":
    sys.exit("no frame showed the splash")
EOF
}
check_frames "$scratch/start.rgb" splash || fail "the start was not the program's from its first frame"
# The start makes no command call from outside the program's page (the splash before it has no bridge).
grep -q 'fora da página principal' "$log" && fail "a plain start logged a refused command call"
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
# A person's browser runs in its sandbox: no switch takes it away, and its renderers are filtered.
for p in $(engine_pids); do
  tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | grep -q -- '--no-sandbox' && fail "process $p runs without the sandbox"
done
renderer=$(pgrep -f -- "--type=renderer.*--user-data-dir=$browser_dir|--user-data-dir=$browser_dir.*--type=renderer" | head -1)
grep -q '^Seccomp:[[:space:]]*2$' "/proc/$renderer/status" || fail "the renderer $renderer has no system call filter"
# The start page the window left keeps no renderer process of its own: the program's page runs in one, with
# at most the spare one the browser keeps ready for a next page beside it (a moment more while it moves).
renderers() { pgrep -fc -- "--type=renderer.*--user-data-dir=$browser_dir|--user-data-dir=$browser_dir.*--type=renderer" || true; }
wait_until '[ "$(renderers)" -le 2 ]' 100 || fail "$(renderers) renderer processes: the start page kept one"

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

# A page that never paints (the browser's renderers wait at their start for a debugger that never comes):
# the window is shown all the same a few seconds on, in the program's own background, never the browser's.
stuck="$scratch/chromium-stuck"
printf '#!/bin/sh\nexec /usr/bin/chromium "$@" --renderer-startup-dialog\n' >"$stuck"
chmod +x "$stuck"
ffmpeg -loglevel error -f x11grab -draw_mouse 0 -framerate 15 -video_size 1280x830 -i "$DISPLAY+$place_x,$((place_y - 30))" \
  -t 120 -vf scale=160:83:flags=neighbor -f rawvideo -pix_fmt rgb24 "$scratch/stuck.rgb" </dev/null &
recorder=$!
sleep 0.5
MV_CHROMIUM="$stuck" start
wait_seconds "grep -q 'a página da janela main não se desenhou a tempo: a janela aparece assim mesmo' '$log'" 90 ||
  fail "a page that does not paint kept the window off the screen"
sleep 1  # the window on the screen for a few frames
kill -INT "$recorder"
wait "$recorder" || true
recorder=""
check_frames "$scratch/stuck.rgb" any || fail "a page that does not paint showed the browser's own background"
quit_by_tray

# From here the browser also opens a loopback debugging port (a wrapper around the system's), so the test
# reads the page; the program itself still drives it through its pipe alone.
wrapper="$scratch/chromium-with-port"
printf '#!/bin/sh\nexec /usr/bin/chromium "$@" --remote-debugging-address=127.0.0.1 --remote-debugging-port=0\n' >"$wrapper"
chmod +x "$wrapper"
rm -f "$browser_dir/DevToolsActivePort"
probe() { node "$MV_SOURCE_DIR/tests/integration/page_probe.mjs" "$browser_dir" "$1" 2>/dev/null; }
page_says() { [ "$(probe "$1")" = "$2" ]; }
start_probed() { MV_CHROMIUM="$wrapper" start "$@"; }  # bash passes the assignment on to the program

# A close while a frame inside the page navigates keeps the page: only the page's own navigations leave.
restarts=$(grep -c 'reiniciando' "$log" || true)
start_probed
wait_until 'window=$(visible_window) && [ -n "$window" ]' 200 || fail "the main window did not map"
wait_seconds 'page_says "document.readyState" "\"complete\""' 60 || fail "the page did not load"
# Nothing but the program's page shows in the window: a bar of the browser's own across its top (its warning
# about a switch on its command line) would take its rows from the page.
client=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
viewport=$(probe 'Math.round(innerWidth * devicePixelRatio) + "x" + Math.round(innerHeight * devicePixelRatio)')
[ "$viewport" = "\"$client\"" ] || fail "the page has $viewport of the window's $client: the browser shows something of its own there"
probe 'window.__mvMarker = 29; const f = document.createElement("iframe"); document.body.append(f);
  let n = 0; setInterval(() => { f.src = "/logo.png?" + n++; }, 10); true' >/dev/null || fail "no marker"
sleep 0.5
wmctrl -i -c "$window"
wait_until '[ -z "$(visible_window)" ]' 100 || fail "closing did not hide the window"
sleep 1
page_says "window.__mvMarker" "29" || fail "a close while a frame navigated did not keep the page: $(probe 'location.href')"
[ "$(grep -c 'reiniciando' "$log" || true)" = "$restarts" ] || fail "a close while a frame navigated restarted the browser"

# Quitting from the tray lets the browser save what the page stored a moment before.
probe 'localStorage.setItem("mv-kept", "29"); true' >/dev/null || fail "no storage write"
quit_by_tray
start_probed --minimized
wait_seconds 'page_says "localStorage.getItem(\"mv-kept\")" "\"29\""' 60 ||
  fail "the page's storage was lost by a quit from the tray: $(probe 'localStorage.getItem("mv-kept")')"
quit_by_tray

# Without a window manager a start at logon stays hidden as well.
# The server takes a free display itself: one picked here could be taken by another run's server meanwhile,
# which this test would then use and see go.
exec {barefd}<> <(:)
Xvfb -displayfd "$barefd" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
read -r -t 20 -u "$barefd" number || fail "no bare X server"
exec {barefd}<&-
bare=":$number"
wait_until "DISPLAY=$bare xdpyinfo >/dev/null 2>&1" 100 || fail "no bare X server"
session_display=$DISPLAY
export DISPLAY="$bare"
start --minimized
export DISPLAY="$session_display"
wait_until '[ -n "$(engine_pids)" ]' 100 || fail "no browser after a start"
wait_until 'DISPLAY="$bare" xdotool search --pid "$(pgrep -P "$pid" -f -- "--user-data-dir=$browser_dir" | head -1)" --name "^Mirevalta$" >/dev/null 2>&1' 200 ||
  fail "the browser made no window on the bare server"
sleep 6
shown=$(DISPLAY="$bare" xdotool search --onlyvisible --name '^Mirevalta$' 2>/dev/null || true)
[ -z "$shown" ] || fail "--minimized showed the window with no window manager"
quit_by_tray
kill "$xvfb" 2>/dev/null || true
xvfb=""

# Without a tray host nothing on the screen brings a hidden window back: when the host goes, the hidden
# window comes back minimised; a close then minimises it, and a start at logon shows it minimised.
start
wait_until 'window=$(visible_window) && [ -n "$window" ]' 200 || fail "the main window did not map"
sleep 3  # the page has left its start splash: a close while it navigates is another matter
wmctrl -i -c "$window"
wait_until '[ -z "$(visible_window)" ] && ! iconic_window >/dev/null' 100 || fail "closing did not hide the window"
stop_tray_host
wait_until 'iconic_window >/dev/null' 100 || fail "the hidden window did not come back minimised when the tray host went"
grep -q 'app: sem bandeja do sistema: a janela fica minimizada na barra de tarefas$' "$log" ||
  fail "no line for the missing tray"
tray --object-path /StatusNotifierItem --method org.kde.StatusNotifierItem.Activate 0 0
wait_until 'window=$(visible_window) && [ -n "$window" ]' 100 || fail "the minimised window did not open"
wmctrl -i -c "$window"
wait_until 'iconic_window >/dev/null' 100 || fail "without a tray host a close did not minimise the window"
kill -0 "$pid" || fail "closing ended the program"
quit_by_tray
start --minimized
wait_until 'iconic_window >/dev/null' 150 || fail "without a tray host --minimized did not start minimised"
[ -z "$(visible_window)" ] || fail "without a tray host --minimized showed the window"
quit_by_tray

# Killed outright, the program takes its browser along.
start
wait_until '[ -n "$(engine_pids)" ]' 100 || fail "no browser after a start"
kill -9 "$pid"
wait "$pid" 2>/dev/null || true
pid=""
# The browser's processes go as soon as they see it gone; the bound is one a loaded machine keeps.
wait_until '[ -z "$(engine_pids)" ]' 100 || fail "browser processes left 10 s after SIGKILL: $(engine_pids)"
echo "ok"
