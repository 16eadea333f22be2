#!/usr/bin/env bash
# A session whose keyring has no collection yet (a new GNOME login before any password was chosen): the
# program's page runs at once, for the browser never asks the keyring for a store of its own (that ask would
# be a "choose a password for the new keyring" prompt the page waits on). The session gets a bus and a
# keyring daemon of its own; the browser opens a loopback debugging port beside its pipe (a wrapper around the
# system's) so the test can read the page.
set -euo pipefail
: "${MV_BINARY:?}" "${MV_SOURCE_DIR:?}"
[ -n "${DISPLAY:-}" ] || { echo "needs the test session (scripts/with-session)"; exit 1; }
if [ -z "${MV_KEYRING_SESSION:-}" ]; then
  MV_KEYRING_SESSION=1 exec dbus-run-session -- bash "$0" "$@"
fi

. "$MV_SOURCE_DIR/tests/helpers/program_scratch.sh" keyring
keyring=""
cleanup() {
  [ -n "$keyring" ] && kill "$keyring" 2>/dev/null
  end_program_and_clear_scratch
}
trap cleanup EXIT
export HOME="$scratch/home" XDG_CURRENT_DESKTOP=GNOME
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"

# The keyring daemon with no keyring at all: no login collection, no default one.
eval "$(gnome-keyring-daemon --start --foreground --components=secrets 2>/dev/null & echo "keyring=$!")"
wait_until 'gdbus introspect --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets >/dev/null 2>&1' 100 ||
  fail "no keyring daemon"
collections=$(gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
  --method org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Service Collections)
grep -q "login" <<<"$collections" && fail "the keyring has a login collection: $collections"

wrapper="$scratch/chromium-with-port"
printf '#!/bin/sh\nexec /usr/bin/chromium "$@" --remote-debugging-address=127.0.0.1 --remote-debugging-port=0\n' >"$wrapper"
chmod +x "$wrapper"
probe() { node "$MV_SOURCE_DIR/tests/integration/page_probe.mjs" "$browser_dir" "$1" 2>/dev/null; }

MV_CHROMIUM="$wrapper" "$MV_BINARY" >"$scratch/out.txt" 2>&1 &
pid=$!
wait_seconds '[ "$(probe "!!document.querySelector(\"[aria-label=Fechar]\")")" = true ]' 60 ||
  fail "the page did not run in a session whose keyring has no collection"
prompts=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.ListNames | grep -o "org.gnome.keyring.SystemPrompter" || true)
[ -z "$prompts" ] || fail "the keyring prompted for a password"
echo "ok"
