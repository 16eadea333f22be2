#!/usr/bin/env bash
# The desktop shell's whole-process budget, measured side by side in one run: start to first paint, idle
# resident memory and idle processor time of mirevalta-desktop's process tree against a bare
# `chromium --app` window with the same switches that shows one local page (each started RUNS times, alternating), then one IPC round trip page → native →
# page through the real bridge. Runs inside the test session (Xvfb, private D-Bus); starts one itself
# when none is there.
#
#   bench/run_shell_bench.sh [BUILD_DIR]      (default: build; RUNS=5 IDLE=5 SETTLE=2 ROUNDS=2000 to change)
#
# BEFORE=<another mirevalta-desktop> (an earlier build of the program) starts that one as well in each round,
# between the other two, and prints its column beside them: a change measured before and after in one run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(cd "${1:-$root/build}" && pwd)
if [ -z "${DISPLAY:-}" ] || [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec "$root/scripts/with-session" "$0" "$build"
fi
runs=${RUNS:-5} idle=${IDLE:-5} rounds=${ROUNDS:-2000}
# Seconds between the first paint and the idle interval, for both programs alike.
export SETTLE=${SETTLE:-2}
probe="$build/bench/mirevalta-paint-probe"
bare=/usr/bin/chromium
app="$build/src/mirevalta-desktop"
[ -x "$app" ] || app=$(find "$build" -name mirevalta-desktop -type f -perm -u+x | head -1)
for p in "$probe" "$bare" "$app" "$build/bench/mirevalta-ipc-bench"; do
  [ -x "$p" ] || { echo "missing $p: build first (ninja -C $build)"; exit 1; }
done

scratch=$(mktemp -d /tmp/mv-shell-bench-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
cp "$here/shell/bare_page.html" "$scratch/page.html"

run_app() {
  # A fresh per-user folder each start: no settings, no log, no second instance.
  local home="$scratch/app-$1" program=${2:-$app}
  mkdir -p "$home/run" && chmod 700 "$home/run"
  XDG_RUNTIME_DIR="$home/run" LOCALAPPDATA="$home/appdata" XDG_DATA_HOME="$home/data" \
    XDG_CONFIG_HOME="$home/config" "$probe" "$idle" "$program"
}
before=${BEFORE:-}
[ -z "$before" ] || [ -x "$before" ] || { echo "BEFORE=$before is no program"; exit 1; }
# The switches the program starts its browser with (its debugging pipe aside), the manifest's browser
# arguments among them, and a fresh profile each start.
bare_args=(--no-first-run --no-default-browser-check --disable-background-networking --disable-component-update
  --disable-sync --lang=pt-BR --accept-lang=pt-BR --window-size=1280,800
  --disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,WebRtcScreenshareSwEncoding,CalculateNativeWinOcclusion,IntensiveWakeUpThrottling,AllowAggressiveThrottlingWithWebSocket,UseEcoQoSForBackgroundProcess,HardwareMediaKeyHandling,MediaSessionService
  --autoplay-policy=no-user-gesture-required --enable-gpu-rasterization --enable-zero-copy --force_high_performance_gpu
  --disable-renderer-backgrounding --disable-background-timer-throttling --disable-backgrounding-occluded-windows)
[ "$(id -u)" -eq 0 ] && bare_args+=(--no-sandbox --test-type)
run_bare() {
  "$probe" "$idle" "$bare" --user-data-dir="$scratch/bare-$1" "${bare_args[@]}" --app="file://$scratch/page.html"
}

: >"$scratch/app.jsonl"
: >"$scratch/bare.jsonl"
: >"$scratch/before.jsonl"
for i in $(seq 1 "$runs"); do
  run_bare "$i" >>"$scratch/bare.jsonl" || echo "bare run $i: no paint"
  if [ -n "$before" ]; then run_app "before-$i" "$before" >>"$scratch/before.jsonl" || echo "before run $i: no paint"; fi
  run_app "$i" >>"$scratch/app.jsonl" || echo "app run $i: no paint"
done

/usr/bin/python3 - "$scratch/app.jsonl" "$scratch/bare.jsonl" "$scratch/before.jsonl" <<'PY'
import json, statistics, sys
def load(p):
    # A start without a paint still prints its line (told above as "no paint"); it has no figures to count.
    return [r for r in (json.loads(l) for l in open(p) if l.strip()) if r["first_paint_ms"] >= 0]
app, bare, before = load(sys.argv[1]), load(sys.argv[2]), load(sys.argv[3])
if not app or not bare:
    sys.exit("no complete runs")
if before:
    print(f"{'median of ' + str(len(before)) + ' runs':<24}{'before':>12}{'bare window':>14}{'ratio':>8}")
    for key in ("first_paint_ms", "rss_main_kib", "rss_tree_kib", "processes", "idle_cpu_percent", "mapped_ms"):
        a = statistics.median(r[key] for r in before)
        b = statistics.median(r[key] for r in bare)
        print(f"{key:<24}{a:>12.1f}{b:>14.1f}{a / b if b else float('nan'):>8.2f}")
    print(f"first paints, before: " + " ".join(f"{r['first_paint_ms']:.0f}" for r in before))
print(f"{'median of ' + str(min(len(app), len(bare))) + ' runs':<24}{'mirevalta':>12}{'bare window':>14}{'ratio':>8}  budget")
for key, budget in (("first_paint_ms", 1.15), ("rss_main_kib", None), ("rss_tree_kib", 1.15),
                    ("processes", None), ("idle_cpu_percent", None), ("mapped_ms", None)):
    a = statistics.median(r[key] for r in app)
    b = statistics.median(r[key] for r in bare)
    ratio = a / b if b else float("nan")
    verdict = "" if budget is None else ("ok" if ratio <= budget else "OVER") + f" (≤ {budget}×)"
    print(f"{key:<24}{a:>12.1f}{b:>14.1f}{ratio:>8.2f}  {verdict}")
# The flat frames each start showed before its content, in order: a white one is a flash.
for name, runs in (("mirevalta", app), ("bare window", bare)):
    print(f"flat frames, {name}: " + " | ".join(r.get("flat_frames", "") or "-" for r in runs))
    print(f"first paints, {name}: " + " ".join(f"{r['first_paint_ms']:.0f}" for r in runs))
PY

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "IPC round trip page → native → page ($rounds calls):"
"$build/bench/mirevalta-ipc-bench" "$rounds"
