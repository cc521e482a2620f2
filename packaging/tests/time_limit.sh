# Sourced by the package tests. `limited COMMAND...` runs a command under
# the tests' time limit, the one the test programs hold every program to
# (testing/run_process.h), or SECONDS when `limited_to SECONDS COMMAND...`;
# a command that outlives it is killed, with its process group, and named.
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
