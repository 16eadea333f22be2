#!/usr/bin/env bash
# An ordinary user's own scheduling limit: without a broker, the media boost raises the user's threads as far
# as RLIMIT_NICE allows (as a desktop's limits.conf may grant one) and leaves them at normal, without failing,
# where it allows nothing. Run as root, the check runs as the test user, under a hard limit of 30 where root
# may grant one here, else under the machine's own.
set -euo pipefail
: "${MV_BUILD_DIR:?}" "${MV_SOURCE_DIR:?}"
tests="$MV_BUILD_DIR/tests/mirevalta-tests"
filter='MediaBoost.AnOrdinaryUserIsRaisedAsFarAsTheirOwnLimitAllows'
if [ "$(id -u)" -ne 0 ]; then exec "$tests" --gtest_filter="$filter"; fi
limit=()
if prlimit --nice=30 -- true 2>/dev/null; then limit=(prlimit --nice=30 --); fi
echo "hard RLIMIT_NICE for the test user: $( "${limit[@]}" bash -c 'ulimit -He')"
out=$("${limit[@]}" "$MV_SOURCE_DIR/scripts/as-user" --reads "$tests" -- "$tests" --gtest_filter="$filter" 2>&1) ||
  { echo "$out"; exit 1; }
echo "$out"
grep -q '^\[  PASSED  \] 1 test' <<<"$out" || { echo "FAIL: the check did not run as the test user"; exit 1; }
