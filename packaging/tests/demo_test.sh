#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# make demo on a fresh build directory shows the demo's own output and no
# line of the build's.
set -eu
. "$(dirname "$0")/time_limit.sh"
source=$1
if [ -n "${KEYTOOLS_TEST_WRAPPER:-}" ]; then
  echo "make demo builds its own programs: nothing to run under the wrapper"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; cat "$work/out"; exit 1; }

# As a user types it, though this test may run inside another make: that
# make's flags would make this one print its directories. The packages are
# there already, as the build's; a packager's build installs none. A build
# first, so a limit of its own, inside the test's.
(unset MAKEFLAGS MFLAGS MAKELEVEL
  limited_to 540 make -s -C "$source" -o deps demo BUILD="$work/build") > "$work/out" 2>&1 ||
  fail "make demo failed"
[ "$(head -n 1 "$work/out")" = '$ keyprint -k --type=rsa key.pem' ] || fail "first line"
if grep -Eq '^\[ *[0-9]+%\]|^-- |Building|Linking|cmake|make\[' "$work/out"; then
  fail "build output in the demo"
fi
[ ! -e "$work/build/bin/keyprint_tests" ] || fail "the demo built the tests"
[ -f "$work/build/demo-out/lines.txt" ] || fail "the samples are not in the build directory"
grep -q '^(exit status 0)$' "$work/out" || fail "no run succeeded"
echo "make demo: $(wc -l < "$work/out") lines, all the demo's"
