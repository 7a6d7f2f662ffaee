#!/usr/bin/env bash
# Checks that every C and C++ file of the project is formatted as
# .clang-format says, with clang-format 14 (another version may format some
# lines differently). Lists the files that are not, with the number of lines
# clang-format would change in each, and exits 1 when there are any.
#
#   scripts/check-format.sh          check
#   scripts/check-format.sh --fix    format those files in place
#
# As root it installs clang-format 14 when it is missing; when it cannot be
# had it exits 77 (skipped).
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

fix=0
case "${1:-}" in
  "") ;;
  --fix) fix=1 ;;
  *) sed -n '2,11p' scripts/check-format.sh >&2; exit 2 ;;
esac

ensure_packages clang-format-14 || skip_leg "clang-format 14 is missing (Debian package clang-format-14)"
clang_format=clang-format-14

mapfile -t files < <(git ls-files '*.c' '*.h' '*.cpp')
formatted=$(mktemp)
trap 'rm -f "$formatted"' EXIT
unformatted=0
changed_lines=0
for file in "${files[@]}"; do
  "$clang_format" --style=file "$file" >"$formatted"
  # Lines of the file that the formatted text replaces.
  lines=$(diff "$file" "$formatted" | grep -c '^<' || true)
  [ "$lines" -eq 0 ] && continue
  unformatted=$((unformatted + 1))
  changed_lines=$((changed_lines + lines))
  if [ "$fix" -eq 1 ]; then
    "$clang_format" --style=file -i "$file"
    echo "formatted $file ($lines lines)"
  else
    echo "not formatted: $file ($lines lines)"
  fi
done

if [ "$unformatted" -eq 0 ]; then
  echo "every one of the ${#files[@]} C and C++ files is formatted"
elif [ "$fix" -eq 1 ]; then
  echo "formatted $unformatted of ${#files[@]} files"
else
  echo "$unformatted of ${#files[@]} files are not formatted ($changed_lines lines would change):" \
    "scripts/check-format.sh --fix formats them"
  exit 1
fi
