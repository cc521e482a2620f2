# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for kvstow

_kvstow() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  if [[ $cur == -* ]]; then
    # Not the options that do nothing.
    COMPREPLY=($(compgen -W "-h -u --help --undo" -- "$cur"))
    return
  fi
  # One name a line, so that a space stays in it.
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -F _kvstow kvstow
