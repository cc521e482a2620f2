#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The tests that need root ask the system whether they hold the privilege,
# not the user id: under fakeroot they run nothing and say why.
set -u
. "$(dirname "$0")/time_limit.sh"
bin=$1
if [ -n "${KEYTOOLS_TEST_WRAPPER:-}" ]; then
  echo "the tests skip under the wrapper for reasons of their own: nothing to try"
  exit 77
fi
command -v fakeroot >/dev/null || { echo "no fakeroot here: nothing to try"; exit 77; }
# fakeroot's library comes before the sanitizer's runtime in a sanitizer build.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0"
status=0
for run in "kvstow_tests SharedMachine.AnotherUsers*" \
    "keyprint_tests Prompt.KeyReadFromAStalledPipeIsKeptOutOfCoreDumps"; do
  set -- $run
  out=$(limited fakeroot "$bin/$1" --gtest_filter="$2" 2>&1)
  if ! echo "$out" | grep -q '^\[  PASSED  \] 0 tests' ||
      ! echo "$out" | grep -q '^\[  SKIPPED \] [1-9]' ||
      ! echo "$out" | grep -q 'fakeroot'; then
    echo "FAIL: $1 $2 under fakeroot:"
    echo "$out"
    status=1
  fi
done
exit $status
