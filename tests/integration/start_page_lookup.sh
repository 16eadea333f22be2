#!/usr/bin/env bash
# The start page's name never reaches a resolver. Ahead of a page's load the browser opens a connection to its
# host, outside the program's interception: a name it had to look up would go to the network's resolver, and
# a machine of that name would get the connection. The browser's own record of its network traffic (its net
# log, which a wrapper around the system's browser asks for) shows the start page loaded and no lookup of it.
set -euo pipefail
: "${MV_BINARY:?}" "${MV_SOURCE_DIR:?}"
if [ -z "${DISPLAY:-}" ] || [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  echo "needs the test session (scripts/with-session)"; exit 1
fi

. "$MV_SOURCE_DIR/tests/helpers/program_scratch.sh" lookup
net="$scratch/net.json"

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
