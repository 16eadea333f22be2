#!/usr/bin/env bash
# Every whole-process table of bench/README.md measured in one run, one bench after the other: the voice room
# in the tray (with "equal voices" on, then off), the join, the wakeups with a game running, the shell's
# start and the Divod stream; with BEFORE=<an earlier mirevalta-desktop>, the benches that compare the
# program with a bare side run that earlier build too, each right before the later one, so a change is seen
# before and after in the same run. Each bench writes its own log in OUT (a new folder unless told), and a
# line per bench with its time and exit status goes to OUT/progress.
#
#   bench/one_run.sh <BUILD_DIR>      (a Release build for the local test service: -DMV_SERVICE_ORIGIN=...)
#
# BEFORE must talk to the same port (SERVICE_PORT, read from BUILD_DIR's cache unless told).
#
# MINUTES=5 (the voice room), WAKE_MINUTES=4, ROUNDS=7 (joins), RUNS=7 (shell starts), DIVOD_ROUNDS=3, unless told.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: bench/one_run.sh <BUILD_DIR>}" && pwd)
app="$build/src/mirevalta-desktop"
[ -x "$app" ] || { echo "missing $app: build first (ninja -C $build)"; exit 1; }
out=${OUT:-$(mktemp -d /tmp/mv-one-run-XXXXXX)}
mkdir -p "$out"
before=${BEFORE:-}
# The test service's port the build was made for; the earlier build, outside a build folder, is told it.
if [ -z "${SERVICE_PORT:-}" ]; then
  SERVICE_PORT=$(sed -n 's|^MV_SERVICE_ORIGIN:STRING=http://127\.0\.0\.1:\([0-9]*\).*|\1|p' "$build/CMakeCache.txt")
  export SERVICE_PORT
fi

step() {
  local name=$1
  shift
  echo "$(date +%T) $name, load $(cut -d' ' -f1-3 /proc/loadavg)" >>"$out/progress"
  local status=0
  "$@" >"$out/$name.log" 2>&1 || status=$?
  echo "$(date +%T) $name ended ($status)" >>"$out/progress"
}

# A bench of one program and its size (minutes or rounds), for the earlier build first when there is one.
both() {
  local name=$1 size=$2
  shift 2
  if [ -n "$before" ]; then step "$name-before" "$@" "$before" "$size"; fi
  step "$name" "$@" "$app" "$size"
}

both tray "${MINUTES:-5}" node "$here/voice/tray.mjs"
step tray-equalize-off env EQUALIZE=0 node "$here/voice/tray.mjs" "$app" "${MINUTES:-5}"
both join "${ROUNDS:-7}" node "$here/voice/join.mjs"
both wakeups "${WAKE_MINUTES:-4}" node "$here/shell/game_wakeups.mjs"
step shell env ${before:+BEFORE="$before"} RUNS="${RUNS:-7}" "$here/run_shell_bench.sh" "$build"
step divod node "$here/stream/divod.mjs" "$app" "${DIVOD_ROUNDS:-3}"
echo "$(date +%T) done: $out" >>"$out/progress"
echo "$out"
