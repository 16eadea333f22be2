#!/usr/bin/env bash
# The browser's own keys while a frame of another site in the program's window has the focus: a video
# player of the news reader, which the page's policy lets in and the browser runs in a process of its own.
# Pressed with xdotool, every key reaches the frame marked as handled, and none opens a window, a tab, a
# dialog or the developer tools, or zooms the page. A page target the program did not open is closed at once.
# The player's site is a TLS server on loopback that the browser (through a wrapper around the system's)
# finds under the player's name; the wrapper also opens a loopback debugging port beside the program's pipe,
# so the test can read the page and list the browser's targets.
set -euo pipefail
: "${MV_BINARY:?}" "${MV_SOURCE_DIR:?}"
if [ -z "${DISPLAY:-}" ] || [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  echo "needs the test session (scripts/with-session)"; exit 1
fi

. "$MV_SOURCE_DIR/tests/helpers/program_scratch.sh" frame-keys
. "$MV_SOURCE_DIR/tests/helpers/browser_probe.sh"
site=""
cleanup() {
  [ -n "$site" ] && kill "$site" 2>/dev/null
  end_program_and_clear_scratch
}
trap cleanup EXIT
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"

fail() {
  echo "FAIL: $*"
  echo "--- the player saw:"
  cat "$scratch/reports"
  echo "--- log:"
  [ -f "$log" ] && cat "$log"
  exit 1
}
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND"' ERR

# The player's site: its page tells the server each key it gets and whether it came marked as handled.
mkdir -p "$scratch/site"
cat >"$scratch/site/frame.js" <<'EOF'
const note = (what) => fetch("/report?" + encodeURIComponent(what)).catch(() => {});
addEventListener("keydown", (e) => {
  if (!/^(Control|Shift|Alt|Meta)/.test(e.code)) note("key " + e.code + ":" + e.defaultPrevented);
});
addEventListener("focus", () => note("focus"));
note("loaded");
EOF
cat >"$scratch/server.py" <<'EOF'
import http.server, ssl, sys, urllib.parse
folder, reports, port_file = sys.argv[1], open(sys.argv[2], "a", buffering=1), sys.argv[3]
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=folder, **kwargs)
    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        if url.path == "/report":
            reports.write(urllib.parse.unquote(url.query) + "\n")
            self.send_response(204)
            self.end_headers()
        elif url.path == "/frame.js":
            super().do_GET()
        else:
            body = b'<!doctype html><body style="margin:0;height:100vh;background:#c33"><script src="/frame.js"></script>'
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(folder + "/../cert.pem", folder + "/../key.pem")
server.socket = context.wrap_socket(server.socket, server_side=True)
open(port_file, "w").write(str(server.server_port))
server.serve_forever()
EOF
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=www.youtube-nocookie.com \
  -keyout "$scratch/key.pem" -out "$scratch/cert.pem" >/dev/null 2>&1
: >"$scratch/reports"
timeout 600 /usr/bin/python3 "$scratch/server.py" "$scratch/site" "$scratch/reports" "$scratch/port" 2>"$scratch/site.log" &
site=$!
wait_until '[ -s "$scratch/port" ]' 100 || fail "no player site: $(cat "$scratch/site.log")"
site_port=$(cat "$scratch/port")

wrapper="$scratch/chromium-with-port"
cat >"$wrapper" <<EOF
#!/bin/sh
exec /usr/bin/chromium "\$@" --remote-debugging-address=127.0.0.1 --remote-debugging-port=0 \\
  --host-resolver-rules="MAP www.youtube-nocookie.com 127.0.0.1:$site_port" --ignore-certificate-errors
EOF
chmod +x "$wrapper"
view() { probe 'innerWidth + "x" + innerHeight + "@" + devicePixelRatio'; }
keys_seen() { grep -c "^key " "$scratch/reports" || true; }

start_with_browser "$wrapper"

# The player, as the news reader embeds one, over the page.
probe 'const f = document.createElement("iframe"); f.src = "https://www.youtube-nocookie.com/embed/teste";
  f.style.cssText = "position:fixed;left:100px;top:100px;width:400px;height:300px;border:0;z-index:99999";
  document.body.append(f); true' >/dev/null
wait_until 'grep -q "^loaded" "$scratch/reports"' 200 || fail "the player did not load"
targets | grep -q "^iframe https://www.youtube-nocookie.com/" || fail "the player is no frame of its own: $(targets)"
sleep 1
size=$(view)
before_windows=$(shown_windows)
before_targets=$(targets)

# A click in the player gives it the focus.
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool mousemove --window "$window" 300 250 click 1
wait_until 'grep -q "^focus" "$scratch/reports"' 100 || fail "the player did not take the focus"

keys=(ctrl+n ctrl+t ctrl+shift+n ctrl+p ctrl+s ctrl+u ctrl+f ctrl+g ctrl+h ctrl+j ctrl+d ctrl+o ctrl+r ctrl+shift+r
  ctrl+minus ctrl+equal ctrl+plus ctrl+0 ctrl+KP_Add ctrl+KP_Subtract ctrl+shift+i ctrl+shift+j ctrl+shift+c
  ctrl+shift+b ctrl+shift+m ctrl+shift+Delete F1 F3 F5 ctrl+F5 shift+F5 F7 F11 F12 shift+Escape alt+Home alt+f alt+e)
n=0
for key in "${keys[@]}"; do
  xdotool key --clearmodifiers "$key"
  n=$((n + 1))
  # The player saw the key (so the browser had it from the player's frame); what it would open, it opens
  # within the pause after.
  wait_until '[ "$(keys_seen)" -ge "$n" ]' 100 || fail "$key did not reach the player"
  grep "^key " "$scratch/reports" | tail -1 | grep -q ":true$" || fail "$key reached the browser unhandled"
  sleep 0.7
  [ "$(shown_windows)" = "$before_windows" ] || fail "$key opened a window: $(shown_windows | xargs -n1 xdotool getwindowname 2>/dev/null)"
  [ "$(targets)" = "$before_targets" ] || fail "$key opened something in the browser: $(targets)"
  [ "$(view)" = "$size" ] || fail "$key zoomed the page or the window"
done

# A page target the program did not ask for (here one the test opens through the debugging port) is closed.
stray=$(curl -sf -X PUT "$(debugging)/json/new?about:blank" | python3 -c 'import json, sys; print(json.load(sys.stdin)["id"])')
[ -n "$stray" ] || fail "no stray target made"
wait_seconds '! curl -sf "$(debugging)/json/list" | grep -q "$stray"' 20 || fail "a target the program did not open stays: $(targets)"
grep -q "uma janela que o programa não abriu foi fechada" "$log" || fail "the closed window was not logged"
echo "ok"
