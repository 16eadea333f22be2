#!/bin/bash
# The WHIP publisher against an independent receiver (aiortc on Debian's python3) over HTTPS with a test CA,
# inside a network namespace that has only loopback. The CA is trusted by bind-mounting a bundle that holds
# it over the system bundle in a private mount namespace, so the program needs no switch of its own. A
# private process namespace ends every helper the tests started, even when the test binary crashes.
set -euo pipefail

tests="$MV_BUILD_DIR/tests/mirevalta-tests"
work=$(mktemp -d /tmp/mv-whip-XXXXXX)
trap 'rm -rf "$work"' EXIT

for tool in openssl unshare ip ffmpeg /usr/bin/python3; do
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

# Runs the live tests matching $1 in the isolated namespaces, output to $2.stdout and $2.stderr.
run_live() {
    MV_WHIP_LIVE_DIR="$work" MV_WHIP_RECEIVER="$MV_SOURCE_DIR/tests/whip/whip_receiver.py" \
    "${isolate[@]}" bash -c '
        set -e
        mount --bind "$MV_WHIP_LIVE_DIR/bundle.pem" /etc/ssl/certs/ca-certificates.crt
        ip link set lo up
        exec "$0" --gtest_filter="$1" --gtest_brief=1
    ' "$tests" "$1" >"$work/$2.stdout" 2>"$work/$2.stderr"
}

check_run() {
    local status=$1 name=$2
    cat "$work/$name.stdout"
    if [ "$status" -ne 0 ]; then
        echo "--- stderr ---"; tail -50 "$work/$name.stderr"
        for f in "$work"/*.log; do echo "--- $f ---"; tail -20 "$f"; done
        exit "$status"
    fi
    grep -q "PASSED" "$work/$name.stdout"
    if grep -q "SKIPPED" "$work/$name.stdout"; then echo "the live tests were skipped" >&2; exit 1; fi
}

set +e
MIREVALTA_WHIP_DEBUG= run_live "WhipLive.*" debug
status=$?
set -e
check_run $status debug

# Diagnostics: with MIREVALTA_WHIP_DEBUG present (even empty) they go to standard error, and only there.
grep -q -- "--- oferta ---" "$work/debug.stderr" || { echo "no offer diagnostics on stderr" >&2; exit 1; }
grep -q -- "--- resposta ---" "$work/debug.stderr" || { echo "no answer diagnostics on stderr" >&2; exit 1; }
grep -q -E "^ICE \(cliente\): (connected|completed)$" "$work/debug.stderr" || { echo "no ICE diagnostics on stderr:" >&2; grep -a "ICE" "$work/debug.stderr" >&2; exit 1; }
grep -q "^set_remote_description: " "$work/debug.stderr" || { echo "no set_remote_description line" >&2; exit 1; }
if grep -q -e "--- oferta ---" -e "ICE (cliente)" "$work/debug.stdout"; then echo "diagnostics on stdout" >&2; exit 1; fi
# The stream key is never printed, whatever the diagnostics.
if grep -q "sk_live_9f8e7d6c5b4a" "$work/debug.stdout" "$work/debug.stderr"; then echo "stream key printed" >&2; exit 1; fi

# Without the variable nothing at all is printed.
set +e
(unset MIREVALTA_WHIP_DEBUG; run_live "WhipLive.Publishes*" quiet)
status=$?
set -e
check_run $status quiet
if [ -s "$work/quiet.stderr" ]; then echo "diagnostics without MIREVALTA_WHIP_DEBUG:" >&2; head "$work/quiet.stderr" >&2; exit 1; fi
echo "whip publish: ok"
