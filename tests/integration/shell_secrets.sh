#!/usr/bin/env bash
# Secrets on the Secret Service: a round trip against the session's gnome-keyring, and the refusal when no
# Secret Service can be reached at all (a session bus address where nothing listens). As an ordinary user, on
# the keyring of that user's own session, as a person's secrets are kept.
set -euo pipefail
: "${MV_BUILD_DIR:?}" "${MV_SOURCE_DIR:?}"
tests="$MV_BUILD_DIR/tests/mirevalta-tests"
if [ "$(id -u)" -eq 0 ]; then
  exec "$MV_SOURCE_DIR/scripts/as-user" --reads "$tests" -- "$MV_SOURCE_DIR/scripts/with-session" bash "$0" "$@"
fi
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "needs the test session (scripts/with-session)"; exit 1; }
MV_SECRET_SERVICE=present "$tests" --gtest_filter='LibsecretStore.*:-LibsecretStore.WithoutAService*'
scratch=$(mktemp -d /tmp/mv-secrets-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
MV_SECRET_SERVICE=absent DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/nobody-listens" \
  "$tests" --gtest_filter='LibsecretStore.WithoutAService*'
