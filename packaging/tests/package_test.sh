#!/bin/sh
# Builds the Debian package, under a umask that lets the group write,
# checks its fields, dependencies, modes and license, unpacks it into an
# empty root and runs both programs from there. In a hardened build
# (the second argument is ON) the programs must pass hardening-check, and
# lintian, run as a packager would, as a user other than root, must find no
# error and no warning.
set -eu
. "$(dirname "$0")/time_limit.sh"
build=$1
hardened=$2
version=$3  # keyprint's
release=$4
source=$5
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

(cd "$work" && umask 002 && limited_to 300 cpack -G DEB --config "$build/CPackConfig.cmake" \
  -B "$work/out" >/dev/null) || fail "cpack"
deb=$(ls "$work"/out/*.deb)
info=$(dpkg-deb -I "$deb")
for field in "Package: keytools" "Version: $release" "Maintainer: " "Description: " \
    "Section: utils"; do
  echo "$info" | grep -q "$field" || fail "no '$field' in the control file"
done
depends=$(echo "$info" | sed -n 's/^ Depends: //p')
for library in libc6 libssl3 libgdbm6 libpopt0; do
  echo "$depends" | grep -q "$library" || fail "Depends lacks $library: $depends"
done

dpkg-deb -x "$deb" "$work/root"
[ "$(limited "$work/root/usr/bin/keyprint" -v)" = "$work/root/usr/bin/keyprint $version" ] ||
  fail "keyprint from the package"
printf 'a:1\n' | limited "$work/root/usr/bin/kvstow" "$work/t.db" || fail "kvstow from the package"
[ "$(limited "$work/root/usr/bin/kvstow" -u "$work/t.db")" = "a:1" ] || fail "kvstow dump"
for file in usr/share/man/man1/keyprint.1.gz usr/share/man/man1/kvstow.1.gz \
    usr/share/bash-completion/completions/keyprint usr/share/bash-completion/completions/kvstow; do
  [ -f "$work/root/$file" ] || fail "$file not in the package"
done
modes=$(dpkg-deb -c "$deb" | awk '$1 !~ /^(drwxr-xr-x|-rw-r--r--|-rwxr-xr-x)$/')
[ -z "$modes" ] || fail "modes that follow the builder's umask: $modes"

# One license, named the same in the package, the README and every file
# that names one; COPYING is its text.
grep -qx 'License: GPL-3.0-or-later' "$work/root/usr/share/doc/keytools/copyright" ||
  fail "the package's copyright file names no GPL-3.0-or-later"
cmp -s "$source/COPYING" /usr/share/common-licenses/GPL-3 || fail "COPYING is not the GPL 3 text"
grep -q 'GPL-3.0-or-later' "$source/README.md" || fail "the README names no license"
named=$(grep -rhoE --exclude-dir=.git --exclude-dir='build*' \
  '(SPDX-License-Identifier|^License): *[A-Za-z0-9.+-]+' "$source" "$work/root" | sort -u)
[ "$(echo "$named" | sed 's/.*: *//' | sort -u)" = GPL-3.0-or-later ] ||
  fail "licenses named: $named"
unmarked=$(find "$source" -path "$source/build*" -prune -o -path "$source/.git" -prune -o \
  \( -name '*.cc' -o -name '*.h' -o -name '*.sh' -o -name '*.py' -o -name CMakeLists.txt \) \
  -type f -print | xargs grep -L 'SPDX-License-Identifier: GPL-3.0-or-later')
[ -z "$unmarked" ] || fail "source files without the license line: $unmarked"
[ -f "$work/root/usr/share/doc/keytools/changelog.gz" ] || fail "no changelog in the package"

[ "$hardened" = ON ] || exit 0

# Control flow protection shows as a note that the linker writes only when
# every object carries it; where the C library's own start files lack it, as
# on Debian 12, the note cannot be had, and the protection is checked in the
# programs' own code instead: their main starts with an endbr64 (endbr32 in
# a 32-bit build; seen in the unstripped build, as the package's copies
# have no symbols).
start_files_marked() {
  readelf -n "$(gcc -print-file-name=Scrt1.o)" | grep -q 'x86 feature: IBT'
}
skip=""
if [ "$(uname -m)" != x86_64 ]; then
  skip=--nocfprotection
elif ! start_files_marked; then
  skip=--nocfprotection
  for program in keyprint kvstow; do
    objdump -d --no-show-raw-insn "$build/bin/$program" |
      awk '/^[0-9a-f]+ <main>:/ { getline; print; exit }' | grep -Eq "endbr(32|64)" ||
      fail "$program: main does not start with endbr32/64 (no -fcf-protection)"
  done
fi
report=$(limited_to 300 hardening-check $skip "$work/root/usr/bin/keyprint" \
  "$work/root/usr/bin/kvstow") ||
  fail "hardening-check: $report"
echo "$report"

run_as_user() {
  if [ "$(id -u)" -eq 0 ]; then
    limited_to 300 runuser -u nobody -- "$@"
  else
    limited_to 300 "$@"
  fi
}
complaints=$(run_as_user lintian --tag-display-limit 0 "$deb" | grep -E '^(E|W):' || true)
[ -z "$complaints" ] || fail "lintian: $complaints"
echo "debian package: $(basename "$deb"), depends on $depends"
