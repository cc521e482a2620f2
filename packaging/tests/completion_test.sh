#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Drives the completion functions as bash would and checks the candidates.
set -u
source_dir=$1
source "$source_dir/keyprint/keyprint.bash"
source "$source_dir/kvstow/kvstow.bash"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" && mkdir -p certs conf && touch cert.pem certs/a.pem

failures=0
# expect FUNCTION "EXPECTED CANDIDATES" WORD...   (the last word is completed)
expect() {
  local function=$1 expected=$2
  shift 2
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
  if [[ $got != "$expected" ]]; then
    echo "FAIL: $function ${*@Q}: expected [$expected], got [$got]"
    failures=$((failures + 1))
  fi
}

expect _keyprint "--certificate" keyprint --ce
expect _keyprint "--raw --right" keyprint --r
expect _keyprint "--type=" keyprint --ty
expect _keyprint "pkcs12" keyprint --type = pk
expect _keyprint "pkcs12 rsa x509" keyprint --type = ""
expect _keyprint "pkcs12 rsa x509" keyprint --type ""
expect _keyprint "rsa" keyprint --type=r
expect _keyprint "DER PEM" keyprint -c --format = ""
expect _keyprint "DER" keyprint --format D
expect _keyprint "certs conf" keyprint -C ""
expect _keyprint "certs" keyprint --directory = ce
expect _keyprint "cert.pem certs" keyprint -c cert
expect _keyprint "--certificate --directory= --format= --help --key --left --password-fd= --password-file= --quiet --raw --right --type= --version -C -R -c -h -k -l -q -r -v" keyprint -
expect _keyprint "--password-fd= --password-file=" keyprint --pass
expect _keyprint "cert.pem certs" keyprint --password-file = cert
expect _kvstow "" kvstow --o
expect _kvstow "--undo" kvstow --u
expect _kvstow "cert.pem certs conf" kvstow c

if [[ $failures -ne 0 ]]; then
  exit 1
fi
echo "completion: all candidates as expected"
