# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the package tests. `limited COMMAND...` runs a command under
# the time limit the test programs hold keyprint and kvstow to
# (testing/run_process.h), `limited_to SECONDS COMMAND...` under another:
# the package tools take up to a minute on a busy machine, and get 300 s. A
# command that outlives its limit is killed, with its process group, and
# named.
limited_to() {
  seconds=$1
  shift
  status=0
  timeout -k 5 "$seconds" "$@" || status=$?
  if [ $status -eq 124 ] || [ $status -eq 137 ]; then
    echo "FAIL: $*: killed, still running after the time limit of $seconds s" >&2
  fi
  return $status
}
limited() {
  limited_to "${KEYTOOLS_TEST_TIME_LIMIT:-60}" "$@"
}
