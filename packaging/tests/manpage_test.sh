#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The manual pages render without a single warning, and each names every
# option its program accepts.
set -u
. "$(dirname "$0")/time_limit.sh"
source_dir=$1
status=0
for page in "$source_dir/keyprint/keyprint.1.in" "$source_dir/kvstow/kvstow.1.in"; do
  warnings=$(limited groff -man -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "$page: $warnings"
    status=1
  fi
done

# Long options from the programs' own option tables, short ones too.
check_options() {
  page=$1
  shift
  for option in "$@"; do
    roff=$(printf '%s' "$option" | sed 's/-/\\\\-/g')
    if ! grep -q -- "$roff" "$page"; then
      echo "$page does not name $option"
      status=1
    fi
  done
}
keyprint_long=$(sed -n 's/^ *{"\([a-z-]*\)", [a-z_]*_argument.*/--\1/p' \
  "$source_dir/keyprint/command_line.cc")
keyprint_short=$(sed -n 's/.*getopt_long(argc, argv, "\([^"]*\)".*/\1/p' \
  "$source_dir/keyprint/command_line.cc" | tr -d ':' | sed 's/./-& /g')
kvstow_options=$(sed -n 's/^ *{"\([a-z-]*\)", '"'"'\(.\)'"'"', POPT_ARG_NONE.*/--\1 -\2/p' \
  "$source_dir/kvstow/options.cc")
if [ "$(echo "$keyprint_long" | wc -w)" -ne 13 ] || [ "$(echo "$keyprint_short" | wc -w)" -ne 9 ] ||
   [ "$(echo "$kvstow_options" | wc -w)" -ne 10 ]; then
  echo "could not read the option tables"
  status=1
fi
check_options "$source_dir/keyprint/keyprint.1.in" $keyprint_long $keyprint_short
check_options "$source_dir/kvstow/kvstow.1.in" $kvstow_options
[ $status -eq 0 ] && echo "manual pages: no warnings, every option named"
exit $status
