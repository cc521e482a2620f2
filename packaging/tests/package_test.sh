#!/bin/sh
# Builds the Debian package, checks its fields and dependencies, unpacks it
# into an empty root and runs both programs from there.
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >/dev/null) ||
  fail "cpack"
deb=$(ls "$work"/out/*.deb)
info=$(dpkg-deb -I "$deb")
for field in "Package: keytools" "Maintainer: " "Description: " "Section: utils"; do
  echo "$info" | grep -q "$field" || fail "no '$field' in the control file"
done
depends=$(echo "$info" | sed -n 's/^ Depends: //p')
for library in libc6 libssl3 libgdbm6 libpopt0; do
  echo "$depends" | grep -q "$library" || fail "Depends lacks $library: $depends"
done

dpkg-deb -x "$deb" "$work/root"
[ "$("$work/root/usr/bin/keyprint" -v)" = "$work/root/usr/bin/keyprint 2.4.12" ] ||
  fail "keyprint from the package"
printf 'a:1\n' | "$work/root/usr/bin/kvstow" "$work/t.db" || fail "kvstow from the package"
[ "$("$work/root/usr/bin/kvstow" -u "$work/t.db")" = "a:1" ] || fail "kvstow dump"
for file in usr/share/man/man1/keyprint.1.gz usr/share/man/man1/kvstow.1.gz \
    usr/share/bash-completion/completions/keyprint usr/share/bash-completion/completions/kvstow; do
  [ -f "$work/root/$file" ] || fail "$file not in the package"
done

if command -v lintian >/dev/null; then
  errors=$(lintian --no-tag-display-limit "$deb" | grep '^E:' || true)
  [ -z "$errors" ] || fail "lintian: $errors"
fi
echo "debian package: $(basename "$deb"), depends on $depends"
