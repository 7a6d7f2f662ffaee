#!/usr/bin/env bash
# Runs a Windows program under Wine:
#   run-under-wine.sh WINE PROGRAM [ARGUMENTS...]
# with WINEPREFIX and WINEDEBUG set by the caller.
#
# On a loaded machine a Wine process now and then cannot reach the Wine
# server as it starts: it prints "wine client error:... Connection reset by
# peer" and fails before the program has run at all. Such a start is made
# again, twice at the most. Every other outcome, each failure of the program
# included, passes through as it is.
wine=$1
shift
errors=$(mktemp "${TMPDIR:-/tmp}/run-under-wine.XXXXXX") || exec "$wine" "$@"
trap 'rm -f "$errors"' EXIT

status=0
for attempt in 1 2 3; do
  # stdout goes straight through; stderr goes through tee, so that it still
  # reaches the caller while a copy tells a lost server apart.
  { "$wine" "$@" 2>&1 1>&3 3>&- | tee "$errors" >&2; status=${PIPESTATUS[0]}; } 3>&1
  if [ "$status" -eq 0 ] || ! grep -q '^wine client error:' "$errors"; then break; fi
  [ "$attempt" -lt 3 ] && echo "run-under-wine: Wine lost its server as the program started; starting it again" >&2
done
exit "$status"
