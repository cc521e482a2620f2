#!/bin/sh
# The install rules put programs, pages and completions where they belong,
# under a prefix and under DESTDIR.
set -eu
. "$(dirname "$0")/time_limit.sh"
build=$1
version=$2  # keyprint's
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

expect_tree() {
  root=$1
  for file in bin/keyprint bin/kvstow share/man/man1/keyprint.1.gz share/man/man1/kvstow.1.gz \
      share/bash-completion/completions/keyprint share/bash-completion/completions/kvstow; do
    [ -f "$root/$file" ] || fail "$root/$file missing"
  done
  [ -x "$root/bin/keyprint" ] && [ -x "$root/bin/kvstow" ] || fail "programs not executable"
  [ "$(limited "$root/bin/keyprint" -v)" = "$root/bin/keyprint $version" ] || fail "installed keyprint"
  limited "$root/bin/kvstow" -h | grep -q '^Usage: kvstow' || fail "installed kvstow"
  gzip -dc "$root/share/man/man1/keyprint.1.gz" | grep -q "^\.TH KEYPRINT 1 .*\"keyprint $version\"" ||
    fail "page"
}

limited_to 300 cmake --install "$build" --prefix "$work/prefix" >/dev/null
expect_tree "$work/prefix"
limited_to 300 env DESTDIR="$work/stage" cmake --install "$build" --prefix /opt/keytools >/dev/null
expect_tree "$work/stage/opt/keytools"
# make install strips, as the package does.
limited_to 300 cmake --install "$build" --prefix "$work/stripped" --strip >/dev/null
expect_tree "$work/stripped"
for program in keyprint kvstow; do
  file "$work/stripped/bin/$program" | grep -q ', stripped' || fail "$program not stripped"
done
echo "install rules: prefix and DESTDIR as expected"
