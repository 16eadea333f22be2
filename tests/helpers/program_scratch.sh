# Sourced by a test that runs the program with folders of its own: other tests of the session run their own
# instances beside it. `. program_scratch.sh NAME` makes the scratch folder /tmp/mv-NAME-XXXXXX ($scratch),
# points the program's runtime, data and config folders into it and names the program's log ($log) and
# browser profile ($browser_dir). On exit the program ($pid, once started) ends and the folder goes; a test
# that starts more than the program sets its own EXIT trap, which ends the rest and then calls
# end_program_and_clear_scratch.
scratch=$(mktemp -d "/tmp/mv-$1-XXXXXX")
pid=""

# Ends the program, then removes the scratch folder.
end_program_and_clear_scratch() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  # The browser can outlive the program by a moment and still write into its profile here.
  for _ in $(seq 1 100); do pgrep -f "$scratch" >/dev/null || break; sleep 0.1; done
  rm -rf "$scratch" 2>/dev/null || { sleep 1; rm -rf "$scratch"; }
}
trap end_program_and_clear_scratch EXIT

export XDG_RUNTIME_DIR="$scratch/run" LOCALAPPDATA="$scratch/appdata"
export XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
log="$LOCALAPPDATA/Mirevalta/logs/mirevalta.log"
browser_dir="$LOCALAPPDATA/Mirevalta/browser"

# Ends the test with what went wrong and the program's log. A test with more to show defines its own.
fail() {
  echo "FAIL: $*"
  [ -f "$log" ] && cat "$log"
  exit 1
}
# Polls `$1` (a command) every 0.1 s, at most `$2` times.
wait_until() { for _ in $(seq 1 "$2"); do eval "$1" && return 0; sleep 0.1; done; return 1; }
# Polls `$1` (a command) until it holds, for at most `$2` seconds (each poll of the page starts a program).
wait_seconds() { local end=$((SECONDS + $2)); until eval "$1"; do [ "$SECONDS" -lt "$end" ] || return 1; sleep 0.2; done; }
