#!/usr/bin/env bash
# Writes the bash completion of rotational_host, read from the built
# program's --help texts (help_text.sh): its subcommands, each one's options,
# the choices of an option that has them, and file names for the arguments
# and for options that take a text (most of them name files).
#
#   packaging/completion.sh HOST OUTPUT
set -euo pipefail
HOST=$1
output=$2
source "$(dirname "${BASH_SOURCE[0]}")/help_text.sh"

# words <list>: the option names of listed_options, as one line.
words() { cut -d'|' -f1 | tr '\n' ' ' | sed 's/ $//'; }

subcommands=$(listed_subcommands | tr '\n' ' ' | sed 's/ $//')
[ -n "$subcommands" ] || { echo "completion.sh: $HOST --help lists no subcommand" >&2; exit 1; }

{
  cat <<'HEADER'
# bash completion for rotational_host, generated from its --help texts at
# build time.
HEADER
  echo
  echo "_rotational_host_subcommands='$subcommands'"
  echo "_rotational_host_options='$(listed_options | words)'"
  for subcommand in $subcommands; do
    echo "_rotational_host_options_${subcommand//-/_}='$(listed_options "$subcommand" | words)'"
  done
  echo
  echo "# _rotational_host_value SUBCOMMAND OPTION: what OPTION's value completes"
  echo "# as: \"-\" when it takes none, NUMBER, TEXT (file names), or its choices."
  echo "_rotational_host_value() {"
  echo "  case \"\$1 \$2\" in"
  for subcommand in "" $subcommands; do
    while IFS='|' read -r names value; do
      [ "$value" != - ] || continue
      patterns=""
      for name in $names; do patterns+="${patterns:+ | }\"$subcommand $name\""; done
      echo "    $patterns) echo '$value' ;;"
    done < <(listed_options $subcommand)
  done
  echo "    *) echo - ;;"
  echo "  esac"
  echo "}"
  cat <<'BODY'

_rotational_host() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=""
  [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # The subcommand is the first word after the program's own options.
  local subcommand="" i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      -*) ;;
      *) subcommand=${COMP_WORDS[i]}; break ;;
    esac
  done
  local value=-
  [ "$COMP_CWORD" -gt 1 ] && value=$(_rotational_host_value "$subcommand" "$prev")
  case $value in
    -) ;;
    NUMBER) COMPREPLY=(); return ;;
    TEXT) compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return ;;
    *) mapfile -t COMPREPLY < <(compgen -W "$value" -- "$cur"); return ;;
  esac
  if [ -z "$subcommand" ]; then
    if [[ $cur == -* ]]; then
      mapfile -t COMPREPLY < <(compgen -W "$_rotational_host_options" -- "$cur")
    else
      mapfile -t COMPREPLY < <(compgen -W "$_rotational_host_subcommands" -- "$cur")
    fi
    return
  fi
  if [[ $cur == -* ]]; then
    local options_of=_rotational_host_options_${subcommand//-/_}
    mapfile -t COMPREPLY < <(compgen -W "${!options_of-}" -- "$cur")
  else
    # The module or the netlist.
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}
complete -F _rotational_host rotational_host
BODY
} >"$output.tmp"
mv "$output.tmp" "$output"
