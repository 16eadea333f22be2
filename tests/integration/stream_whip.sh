#!/bin/bash
# The stream end to end: the real engine installed through `engine_install`, an Xvfb screen of a known colour
# captured and encoded with libx264, published by the WHIP publisher to an independent receiver (aiortc)
# that decodes it, then stopped. Everything runs in a network namespace with only loopback and its own Xvfb;
# the receiver's test CA is trusted by bind-mounting a bundle that holds it over the system bundle in a
# private mount namespace. A private process namespace ends every helper, even when the test binary crashes.
set -euo pipefail

tests="$MV_BUILD_DIR/tests/mirevalta-tests"
work=$(mktemp -d /tmp/mv-stream-whip-XXXXXX)
trap 'rm -rf "$work"' EXIT

for tool in openssl unshare ip Xvfb /usr/bin/ffmpeg /usr/bin/python3 /usr/bin/sha256sum; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Mirevalta Test CA" \
    -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' > "$work/ext.cnf"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
    -days 2 -extfile "$work/ext.cnf" -out "$work/server.pem" 2>/dev/null
cat /etc/ssl/certs/ca-certificates.crt "$work/ca.pem" > "$work/bundle.pem"

isolate=(unshare --mount --net --pid --fork --kill-child --mount-proc)
[ "$(id -u)" -eq 0 ] || isolate=(unshare --map-root-user --mount --net --pid --fork --kill-child --mount-proc)

set +e
MV_STREAM_WHIP_DIR="$work" MV_WHIP_RECEIVER="$MV_SOURCE_DIR/tests/whip/whip_receiver.py" \
"${isolate[@]}" bash -c '
    set -e
    mount --bind "$MV_STREAM_WHIP_DIR/bundle.pem" /etc/ssl/certs/ca-certificates.crt
    ip link set lo up
    unset MIREVALTA_WHIP_DEBUG
    # An X server of its own, on the first free display number, ended cleanly so it leaves no lock file.
    Xvfb -displayfd 3 -screen 0 640x360x24 -nolisten tcp 3>"$MV_STREAM_WHIP_DIR/display" \
        >"$MV_STREAM_WHIP_DIR/xvfb.log" 2>&1 &
    xvfb=$!
    trap "kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null" EXIT
    for _ in $(seq 1 200); do [ -s "$MV_STREAM_WHIP_DIR/display" ] && break; sleep 0.05; done
    [ -s "$MV_STREAM_WHIP_DIR/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$(tr -d "[:space:]" < "$MV_STREAM_WHIP_DIR/display")"
    # Not exec: as the first process of the process namespace the test binary would ignore the signals it
    # has no handler for, so an abort (a sanitizer report) could not end it.
    "$0" --gtest_filter="StreamWhipLive.*" --gtest_brief=1
' "$tests" >"$work/test.stdout" 2>"$work/test.stderr"
status=$?
set -e

cat "$work/test.stdout"
if [ "$status" -ne 0 ]; then
    echo "--- stderr ---"; tail -50 "$work/test.stderr"
    for f in "$work"/*.log; do echo "--- $f ---"; tail -20 "$f"; done
    exit "$status"
fi
grep -q "PASSED" "$work/test.stdout"
if grep -q "SKIPPED" "$work/test.stdout"; then echo "the live test was skipped" >&2; exit 1; fi
# The stream key is never printed.
if grep -q "sk_live_e2e_5a4b3c2d1e" "$work/test.stdout" "$work/test.stderr"; then echo "stream key printed" >&2; exit 1; fi
echo "stream through whip: ok"
