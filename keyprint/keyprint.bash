# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for keyprint

_keyprint() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD-1]}
  local option=
  # "--type=pk" arrives as "--type" "=" "pk" where '=' breaks words.
  if [[ $cur == --*=* ]]; then
    option=${cur%%=*}
    cur=${cur#*=}
  elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
    option=${COMP_WORDS[COMP_CWORD-2]}
  elif [[ $cur == = && $prev == --* ]]; then
    option=$prev
    cur=
  elif [[ $prev == @(-C|--type|--format|--directory|--password-file|--password-fd) ]]; then
    option=$prev
  fi
  case $option in
    --type) COMPREPLY=($(compgen -W "pkcs12 x509 rsa" -- "$cur")); return ;;
    --format) COMPREPLY=($(compgen -W "PEM DER" -- "$cur")); return ;;
    -C | --directory) _keyprint_files -d; return ;;
    --password-file) _keyprint_files -f; return ;;
    --password-fd) COMPREPLY=($(compgen -W "3 4 5 6 7 8 9" -- "$cur")); return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "-c -k -l -r -R -q -C -v -h --certificate --key --left
      --right --raw --type= --format= --quiet --directory= --password-file=
      --password-fd= --version --help" -- "$cur"))
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    return
  fi
  _keyprint_files -f
}

# Names of files (-f) or directories (-d), one a line so that a space stays
# in its name, quoted and marked as file names are; options and their values
# are not, or readline would quote their '='.
_keyprint_files() {
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen "$1" -- "$cur")
}
complete -F _keyprint keyprint
