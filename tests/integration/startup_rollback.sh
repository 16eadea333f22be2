#!/usr/bin/env bash
# Four starts of a version that never ran healthy, with a known-good backup of another version in place:
# the fourth start swaps the backup in, restarts it with "--after-update-swap" and ends with code 0.
set -euo pipefail
: "${MV_BINARY:?}" "${MV_APP_VERSION:?}"

root=$(mktemp -d /tmp/mv-rollback-XXXXXX)
trap 'pkill -f "$root/bin/" 2>/dev/null || true; rm -rf "$root"' EXIT
export LOCALAPPDATA="$root/appdata"
update="$LOCALAPPDATA/Mirevalta/update"
log="$LOCALAPPDATA/Mirevalta/logs/mirevalta.log"
mkdir -p "$root/bin" "$update/backup"
cp "$MV_BINARY" "$root/bin/mirevalta-desktop"

# The known-good "build": records how it was started.
cat > "$update/backup/mirevalta-desktop.exe" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$@" > "$root/restarted-with"
SCRIPT
chmod +x "$update/backup/mirevalta-desktop.exe"
printf '{"knownGood":"0.2.8","lastVersion":null,"failedStarts":0}' > "$update/state.json"

fail() { echo "FAIL: $*"; echo "--- state:"; cat "$update/state.json" || true; echo; echo "--- log:"; cat "$log" || true; exit 1; }

failed_starts() { sed -n 's/.*"failedStarts": \([0-9]*\).*/\1/p' "$update/state.json"; }

# Starts 1 to 3 go on into the desktop shell; each is ended once it has counted itself.
for n in 1 2 3; do
  "$root/bin/mirevalta-desktop" --minimized >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 1 100); do [ "$(failed_starts)" = "$n" ] && break; sleep 0.1; done
  [ "$(failed_starts)" = "$n" ] || fail "start $n was not counted"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
done

set +e
timeout 20 "$root/bin/mirevalta-desktop" --minimized >/dev/null 2>&1
code=$?
set -e
[ "$code" -eq 0 ] || fail "the rolling-back start ended with $code"

for _ in $(seq 1 50); do [ -f "$root/restarted-with" ] && break; sleep 0.1; done
[ "$(cat "$root/restarted-with" 2>/dev/null)" = "--after-update-swap" ] || fail "restored build not restarted with only --after-update-swap"
cmp -s "$root/bin/mirevalta-desktop" "$update/backup/mirevalta-desktop.exe" || fail "backup not in place"
cmp -s "$root/bin/mirevalta-desktop.old.exe" "$MV_BINARY" || fail "failed build not kept as old.exe"
[ -x "$root/bin/mirevalta-desktop" ] || fail "restored build lost its executable bit"

want_state=$'{\n  "knownGood": "0.2.8",\n  "lastVersion": "0.2.8",\n  "failedStarts": 0\n}'
[ "$(cat "$update/state.json")" = "$want_state" ] || fail "state after rollback"

[ "$(grep -c "\[info\] app: início da versão $MV_APP_VERSION\$" "$log")" -eq 4 ] || fail "four start lines"
grep -q "\[error\] atualizador: a versão $MV_APP_VERSION não abriu 3 vezes seguidas: voltando para a 0.2.8\$" "$log" \
  || fail "rollback line"
echo "startup rollback: ok"
