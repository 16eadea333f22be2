#!/usr/bin/env bash
# The browser's own keys, menus and zoom in the program's real windows, pressed with xdotool: none opens a
# window, a tab, a dialog or the developer tools, none zooms, reloads the page or enters fullscreen. The interface size lays the page out for
# the window (its innerWidth and its title bar follow the size). A new-window click on a link of the page's
# own origin stays in the page; one on another site's link goes to the system's handler. The browser opens
# a loopback debugging port beside its pipe (a wrapper around the system's) so the test can read the page and
# list the browser's targets.
# It runs as an ordinary user, its browser sandboxed.
set -euo pipefail
: "${MV_BINARY:?}" "${MV_SOURCE_DIR:?}"
. "$MV_SOURCE_DIR/tests/helpers/as_ordinary_user.sh"
if [ -z "${DISPLAY:-}" ] || [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  echo "needs the test session (scripts/with-session)"; exit 1
fi

. "$MV_SOURCE_DIR/tests/helpers/program_scratch.sh" keys
. "$MV_SOURCE_DIR/tests/helpers/browser_probe.sh"
site=""
cleanup() {
  [ -n "$site" ] && kill "$site" 2>/dev/null
  end_program_and_clear_scratch
}
trap cleanup EXIT
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND"' ERR

# The system's handler for web addresses, for this test: it notes each address it is given.
cat >"$scratch/opener" <<EOF
#!/bin/sh
echo "\$1" >>"$scratch/opened"
EOF
chmod +x "$scratch/opener"
printf '[Desktop Entry]\nType=Application\nName=Opener\nExec=%s %%u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n' \
  "$scratch/opener" >"$XDG_DATA_HOME/applications/mv-test-opener.desktop"
printf '[Default Applications]\nx-scheme-handler/http=mv-test-opener.desktop\nx-scheme-handler/https=mv-test-opener.desktop\n' \
  >"$XDG_CONFIG_HOME/mimeapps.list"

wrapper="$scratch/chromium-with-port"
printf '#!/bin/sh\nexec /usr/bin/chromium "$@" --remote-debugging-address=127.0.0.1 --remote-debugging-port=0\n' >"$wrapper"
chmod +x "$wrapper"

start_with_browser "$wrapper"
sleep 1
size=$(probe 'innerWidth + "x" + innerHeight + "@" + devicePixelRatio')
before_windows=$(shown_windows)
before_targets=$(targets)
grep -q "^page http://app.localhost/" <<<"$before_targets" || fail "no page target: $before_targets"

# What the page itself sees of each key: the guard marks the browser's keys handled, the page still gets them.
probe 'window.__mvKeys = []; addEventListener("keydown", (e) => {
  if (!/^(Control|Shift|Alt|Meta)/.test(e.code)) __mvKeys.push(e.code + ":" + e.defaultPrevented); }); true' >/dev/null
keys=(ctrl+n ctrl+t ctrl+shift+n F12 ctrl+shift+i ctrl+shift+j ctrl+shift+c ctrl+minus ctrl+plus ctrl+equal ctrl+0
  ctrl+p ctrl+s ctrl+u ctrl+f ctrl+h ctrl+j F5 ctrl+r ctrl+shift+r F11)
for key in "${keys[@]}"; do
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  xdotool key --clearmodifiers "$key"
  sleep 0.7
  [ "$(shown_windows)" = "$before_windows" ] || fail "$key opened a window: $(shown_windows | xargs -n1 xdotool getwindowname 2>/dev/null)"
  [ "$(targets)" = "$before_targets" ] || fail "$key opened something in the browser: $(targets)"
  [ "$(probe 'innerWidth + "x" + innerHeight + "@" + devicePixelRatio')" = "$size" ] || fail "$key zoomed the page"
  [ "$(probe 'typeof __mvKeys')" = '"object"' ] || fail "$key reloaded the page"
done
pressed=$(probe '__mvKeys.join(" ")')
grep -q ":false" <<<"$pressed" && fail "keys the browser would act on: $pressed"
[ "$(probe '__mvKeys.length')" -ge "${#keys[@]}" ] || fail "the page did not see every key: $pressed"

# The context menu, Ctrl with the wheel, and a middle click on a link open nothing and zoom nothing.
probe 'const a = document.createElement("a"); a.href = "https://example.invalid/middle"; a.textContent = "link";
  a.style.cssText = "position:fixed;left:300px;top:300px;width:200px;height:40px;z-index:99999;background:#fff";
  document.body.append(a); true' >/dev/null
xdotool mousemove --window "$window" 400 320 click 3
sleep 0.7
[ "$(shown_windows)" = "$before_windows" ] || { xdotool key Escape; fail "a right click opened the browser's menu"; }
xdotool mousemove --window "$window" 400 320 click 2
sleep 0.7
[ "$(targets)" = "$before_targets" ] || fail "a middle click on a link opened it in the browser: $(targets)"
xdotool mousemove --window "$window" 640 500 keydown ctrl click 4 click 4 click 5 keyup ctrl
sleep 0.5
[ "$(probe 'innerWidth + "x" + innerHeight + "@" + devicePixelRatio')" = "$size" ] || fail "Ctrl with the wheel zoomed"

# New-window clicks: the page's own link stays in the page, another site's goes to the system's handler.
probe 'for (const [id, href] of [["own", "/index.html?own"], ["other", "https://example.invalid/other"]]) {
    const a = document.createElement("a"); a.id = id; a.href = href; a.target = "_blank"; document.body.append(a);
    a.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 }));
  } true' >/dev/null
wait_until '[ -f "$scratch/opened" ] && grep -q "example.invalid/other" "$scratch/opened"' 100 ||
  fail "another site's link did not reach the system's handler"
sleep 0.5
grep -q "app.localhost" "$scratch/opened" && fail "the page's own link went to the system's handler: $(cat "$scratch/opened")"

# The interface size lays the page out for the window: the viewport is the window's width over the factor
# and the title bar's last button ends at its right edge.
width=$(probe innerWidth)
for factor in 1.2 0.9 1; do
  probe "__MV_BRIDGE__.call('plugin:webview|set_webview_zoom', { 'Content-Type': 'application/json' },
    JSON.stringify({ value: $factor })).then(() => true)" >/dev/null || fail "no zoom command"
  expected=$(python3 -c "print(round($width / $factor))")
  wait_seconds '[ "$(probe innerWidth)" -ge $((expected - 1)) ] && [ "$(probe innerWidth)" -le $((expected + 1)) ]' 20 ||
    fail "at size $factor the page is $(probe innerWidth) wide, not $expected"
  right=$(probe 'Math.round(document.querySelector("[aria-label=Fechar]").getBoundingClientRect().right)')
  [ "$right" -ge $((expected - 2)) ] && [ "$right" -le "$expected" ] ||
    fail "at size $factor the title bar's close button ends at $right of $expected"
  [ "$factor" = 1.2 ] || continue
  # Where the button is drawn is where it is pressed: a click there closes (hides) the window.
  at=$(probe "const r = document.querySelector('[aria-label=Fechar]').getBoundingClientRect();
    Math.round((r.left + r.width / 2) * $factor) + ' ' + Math.round((r.top + r.height / 2) * $factor)" | tr -d '"')
  xdotool mousemove --window "$window" ${at% *} ${at#* } click 1
  wait_until '! xdotool search --onlyvisible --pid "$pid" --name "^Mirevalta$" >/dev/null 2>&1' 50 ||
    fail "a click on the close button where it is drawn at size $factor did not close the window"
  gdbus call --session --dest "org.kde.StatusNotifierItem-$pid-1" --object-path /StatusNotifierItem \
    --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null
  wait_until 'xdotool search --onlyvisible --pid "$pid" --name "^Mirevalta$" >/dev/null 2>&1' 100 ||
    fail "the tray did not show the window again"
done

# An article window: no developer tools either.
mkdir -p "$scratch/site"
printf '<!doctype html><title>Artigo de teste</title><p>texto</p>' >"$scratch/site/index.html"
python3 -u -m http.server --bind 127.0.0.1 --directory "$scratch/site" 0 >"$scratch/site.log" 2>&1 &
site=$!
wait_until 'grep -q "port" "$scratch/site.log"' 100 || fail "no article site"
port=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$scratch/site.log" | head -1)
probe "__MV_BRIDGE__.call('plugin:webview|create_webview_window', { 'Content-Type': 'application/json' },
  JSON.stringify({ options: { label: 'artigo-1', url: 'http://127.0.0.1:$port/', title: 'Artigo', width: 600, height: 400 } }))
  .then((r) => r.status)" >/dev/null || fail "no article window command"
wait_until 'article=$(xdotool search --onlyvisible --pid "$(browser_pid)" --name "Artigo de teste" 2>/dev/null | head -1) && [ -n "$article" ]' 200 ||
  fail "the article window did not open"
sleep 1
for key in F12 ctrl+shift+i ctrl+shift+j; do
  xdotool windowactivate --sync "$article" 2>/dev/null || true
  xdotool key --clearmodifiers "$key"
  sleep 0.7
  targets | grep -q "devtools://" && fail "$key opened the developer tools on the article window"
done
echo "ok"
