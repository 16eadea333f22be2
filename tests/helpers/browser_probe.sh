# Sourced (after program_scratch.sh) by a test whose browser opens a loopback debugging port beside the
# program's pipe, through a wrapper around the system's browser: the test reads the page and lists the
# browser's targets and windows there; the program itself still drives the browser through its pipe alone.
probe() { node "$MV_SOURCE_DIR/tests/integration/page_probe.mjs" "$browser_dir" "$1" 2>/dev/null; }
page_says() { [ "$(probe "$1")" = "$2" ]; }
debugging() { echo "http://127.0.0.1:$(head -1 "$browser_dir/DevToolsActivePort")"; }
# The browser's targets, one "type url" a line.
targets() {
  curl -sf "$(debugging)/json/list" |
    python3 -c 'import json, sys; print("\n".join(t["type"] + " " + t["url"][:80] for t in json.load(sys.stdin)))'
}
browser_pid() { pgrep -P "$pid" -f -- "--user-data-dir=$browser_dir" | head -1; }
# Every window the browser shows: managed ones, and menus, bubbles and bars of its own.
shown_windows() { xdotool search --onlyvisible --pid "$(browser_pid)" --name '' 2>/dev/null | sort; }

# Starts the program ($pid) with the browser wrapper `$1` and waits for its main window ($window) and for the
# page, loaded, to show its title bar.
start_with_browser() {
  MV_CHROMIUM="$1" "$MV_BINARY" >"$scratch/out.txt" 2>&1 &
  pid=$!
  wait_until 'window=$(xdotool search --onlyvisible --pid "$pid" --name "^Mirevalta$" 2>/dev/null | head -1) && [ -n "$window" ]' 300 ||
    fail "the main window did not map"
  wait_seconds 'page_says "document.readyState" "\"complete\""' 60 || fail "the page did not load"
  wait_seconds 'page_says "!!document.querySelector(\"[aria-label=Fechar]\")" true' 60 || fail "no title bar"
}
