#!/usr/bin/env bash
# The start page's name never reaches a resolver. Ahead of a page's load the browser opens a connection to its
# host, outside the program's interception: a name it had to look up would go to the network's resolver, and
# a machine of that name would get the connection. The browser's own record of its network traffic (its net
# log, which a wrapper around the system's browser asks for) shows the start page loaded and no lookup of it.
set -euo pipefail
: "${MV_BINARY:?}"
if [ -z "${DISPLAY:-}" ] || [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  echo "needs the test session (scripts/with-session)"; exit 1
fi

scratch=$(mktemp -d /tmp/mv-lookup-XXXXXX)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  # The browser can outlive the program by a moment and still write into its profile here.
  for _ in $(seq 1 100); do pgrep -f "$scratch" >/dev/null || break; sleep 0.1; done
  rm -rf "$scratch" 2>/dev/null || { sleep 1; rm -rf "$scratch"; }
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$scratch/run" LOCALAPPDATA="$scratch/appdata"
export XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
log="$LOCALAPPDATA/Mirevalta/logs/mirevalta.log"
net="$scratch/net.json"
fail() {
  echo "FAIL: $*"
  [ -f "$log" ] && cat "$log"
  exit 1
}
wait_until() { for _ in $(seq 1 "$2"); do eval "$1" && return 0; sleep 0.1; done; return 1; }

wrapper="$scratch/chromium-with-net-log"
printf '#!/bin/sh\nexec /usr/bin/chromium "$@" --log-net-log=%s\n' "$net" >"$wrapper"
chmod +x "$wrapper"
MV_CHROMIUM="$wrapper" "$MV_BINARY" >"$scratch/out.txt" 2>&1 &
pid=$!
# The program's own page asked for means the start page came and went before it.
wait_until "grep -q '\"url\":\"http://app.localhost/' '$net' 2>/dev/null" 600 ||
  fail "the program's page was not loaded: $(tail -c 2000 "$scratch/out.txt")"
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""
grep -q '"url":"http://mirevalta[^"]*/"' "$net" || fail "the net log has no request of the start page"
lookups=$(grep -o '"hostname":"[^"]*"' "$net" | sort -u | paste -sd' ' || true)
# The start page's own name (whatever else the build's service origin makes the page look up: a release
# build's service is a name of its own).
grep -qE '"hostname":"mirevalta(\.localhost)?"' <<<"$lookups" && fail "the browser looked the start page's name up: $lookups"
echo "ok"
