#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The install rules put programs, pages and completions where they belong,
# under a prefix and under DESTDIR, and nothing of a distribution's under
# share/doc. Installing runs no package installation, and a build without
# tests needs no GoogleTest.
set -eu
. "$(dirname "$0")/time_limit.sh"
build=$1
version=$2  # keyprint's
source=$3
# Run as a user types them, even inside another make.
unset MAKEFLAGS MFLAGS MAKELEVEL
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
  [ ! -e "$root/share/doc" ] || fail "installed under share/doc: $(find "$root/share/doc" -type f)"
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

if make -n -C "$source" build install deb BUILD="$build" | grep -E 'install-deps|apt-get'; then
  fail "make build, install or deb installs packages"
fi

cmake -S "$source" -B "$work/no-tests" -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure without tests"; }
targets=$(cmake --build "$work/no-tests" --target help)
for target in keyprint kvstow; do
  echo "$targets" | grep -qx "\.\.\. $target" || fail "no $target without tests"
done
for target in keyprint_tests kvstow_tests make_fixtures load_reference derivation_costs; do
  if echo "$targets" | grep -qx "\.\.\. $target"; then fail "$target built without tests"; fi
done
echo "install rules: prefix and DESTDIR as expected; no package installed; programs alone without tests"
