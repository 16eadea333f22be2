# Sourced first by a test that looks at the program's window as a person sees it. As root, the test runs again
# as an ordinary user (scripts/as-user) in a desktop session of that user's own: its display, bus, keyring and
# sound, none of which root's session would let another user into. The browser then runs sandboxed, as it
# does for a person. Pictures go to the build folder's artifacts, which is that user's for the run.
if [ "$(id -u)" -eq 0 ]; then
  : "${MV_BINARY:?}" "${MV_SOURCE_DIR:?}" "${MV_BUILD_DIR:?}"
  # Debian's browser has no setuid helper: its sandbox is made of namespaces an ordinary user makes.
  if ! "$MV_SOURCE_DIR/scripts/as-user" -- unshare --user --pid --net --fork true 2>/dev/null; then
    echo "FAIL: this machine lets no ordinary user make the namespaces the browser's sandbox is made of" \
      "(user, process and network): the test cannot run its browser as a person's"
    exit 1
  fi
  exec "$MV_SOURCE_DIR/scripts/as-user" --reads "$MV_SOURCE_DIR" --reads "$MV_BINARY" \
    --reads "$(command -v node)" --writable "$MV_BUILD_DIR/artifacts" -- \
    "$MV_SOURCE_DIR/scripts/with-session" bash "$0" "$@"
fi
