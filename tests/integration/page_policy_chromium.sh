#!/usr/bin/env bash
# The page of the embedded table, served on loopback exactly as the embedded-file protocol answers it
# (content types, the policy with the script digests and a fresh style nonce), loads in headless Chromium
# with no content security policy violation, and its scripts run.
set -euo pipefail

exporter="$MV_BUILD_DIR/tools/mv-asset-export"
work=$(mktemp -d /tmp/mv-page-policy-XXXXXX)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$exporter" "$work/site"

/usr/bin/python3 "$MV_SOURCE_DIR/tests/integration/serve_assets.py" "$work/site" "$work/port" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/port" ] && break
  sleep 0.1
done
[ -s "$work/port" ] || { echo "the asset server did not start"; cat "$work/server.log"; exit 1; }
port=$(cat "$work/port")

# Every host but loopback resolves to nothing, so the page's service requests never leave the machine.
timeout 90 /usr/bin/chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$work/profile" --host-resolver-rules="MAP * ~NOTFOUND, EXCLUDE 127.0.0.1" \
  --enable-logging=stderr --v=0 --virtual-time-budget=5000 \
  --dump-dom "http://127.0.0.1:$port/index.html" >"$work/dom.html" 2>"$work/chromium.log"

if grep -i "Content Security Policy" "$work/chromium.log"; then
  echo "FAIL: the page violates its content security policy"
  exit 1
fi
grep -q '"GET /index.html HTTP' "$work/server.log" || { echo "FAIL: the page was not requested"; exit 1; }
# The scripts ran: the mount element is no longer empty.
if ! grep -q '<div id="root"' "$work/dom.html" || grep -q '<div id="root"></div>' "$work/dom.html"; then
  echo "FAIL: the page's scripts did not render"
  head -c 4000 "$work/dom.html"
  exit 1
fi
echo "page loads under its policy: $(grep -c '"GET ' "$work/server.log") requests, no violation"
