#!/usr/bin/env bash
# Writes the manual page rotational_host(1), gzip-compressed, from the built
# program's own --help texts through help2man: the top help as the page,
# each listed subcommand's help (help_text.sh) as a section of COMMANDS. The
# page is dated by the changelog's latest entry, so that the same sources
# give the same page.
#
#   packaging/man_page.sh HOST CHANGELOG OUTPUT.1.gz
set -euo pipefail
HOST=$1
changelog=$2
output=$3
source "$(dirname "${BASH_SOURCE[0]}")/help_text.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# help2man names the program by the word it runs, so it runs the host by
# its bare name.
mkdir "$work/bin"
ln -s "$(realpath "$HOST")" "$work/bin/rotational_host"
export PATH="$work/bin:$PATH"
SOURCE_DATE_EPOCH=$(date -d "$(sed -n 's/^ -- .*>  //p' "$changelog" | head -n 1)" +%s)
export SOURCE_DATE_EPOCH

# The page's one-line summary: the top help's first sentence, up to its colon.
summary=$(help_of | head -n 1 | sed 's/[:.].*//; s/^\(.\)/\L\1/')

# page [subcommand]: help2man's page for the program or a subcommand.
page() {
  local option=--help
  [ $# -eq 0 ] || option="$1 --help"
  help2man --no-info --no-discard-stderr --name="$summary" --help-option="$option" --version-option=--version \
    rotational_host
}

{
  echo "[>SYNOPSIS]"
  for subcommand in $(listed_subcommands); do
    # The subcommand page's synopsis lines, after the top page's own.
    echo ".br"
    page "$subcommand" | sed -n '/^\.SH SYNOPSIS/,/^\.SH/{/^\.SH/d;p}'
  done
  echo "[COMMANDS]"
  for subcommand in $(listed_subcommands); do
    echo ".SS $subcommand"
    # Everything from the description on, its section headings made the
    # captions of paragraphs within this subsection.
    page "$subcommand" | sed -n '/^\.SH DESCRIPTION/,${/^\.SH DESCRIPTION/d;p}' |
      sed -e 's/^\.SH \(.\)\(.*\)$/.PP\n.I \1\L\2:/' -e 's/^\.SS "\(.*\)"$/.PP\n.I \1/' -e 's/^\.SS \(.*\)$/.PP\n.I \1/'
  done
  echo "[SEE ALSO]"
  echo "The user's guide, user-guide.md in the package's documents"
  echo "(/usr/share/doc/rotational-ground/ once installed from the .deb)."
} >"$work/include"

page_text=$(help2man --no-info --no-discard-stderr --name="$summary" --include="$work/include" rotational_host)
printf '%s\n' "$page_text" | gzip -9n >"$output.tmp"
mv "$output.tmp" "$output"
