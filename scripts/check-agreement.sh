#!/usr/bin/env bash
# Holds the columns of a simulated network to each other, as its netlist
# asks in lines of the form
#   # agree: COLUMN COLUMN exactly       the same double at every row
#   # agree: COLUMN COLUMN within R      a relative difference of at most R
# Doubles are compared by their CSV text, the shortest that reads back
# exactly, so "exactly" is bit for bit. Fails when the netlist asks for
# nothing, names a column the CSV lacks, or a row disagrees.
#
#   scripts/check-agreement.sh NETLIST CSV
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

[ $# -eq 2 ] || { sed -n '2,10p' "${BASH_SOURCE[0]}" >&2; exit 2; }
netlist=$1 csv=$2
[[ $netlist == /* ]] || netlist=$caller_dir/$netlist
[[ $csv == /* ]] || csv=$caller_dir/$csv

mapfile -t agreements < <(sed -n 's/^#[[:space:]]*agree:[[:space:]]*//p' "$netlist")
[ ${#agreements[@]} -gt 0 ] || { echo "check-agreement: $netlist asks for no agreement" >&2; exit 1; }

status=0
for agreement in "${agreements[@]}"; do
  read -r first second how tolerance <<<"$agreement"
  case $how in
    exactly) tolerance=0 ;;
    within) [[ $tolerance =~ ^[0-9.eE+-]+$ ]] || { echo "check-agreement: bad tolerance in '$agreement'" >&2; exit 1; } ;;
    *) echo "check-agreement: '$agreement' says neither exactly nor within" >&2; exit 1 ;;
  esac
  awk -F, -v first="$first" -v second="$second" -v how="$how" -v tolerance="$tolerance" '
    { sub(/\r$/, "") }
    NR == 1 {
      for (i = 1; i <= NF; i++) column[$i] = i
      if (!(first in column) || !(second in column)) { print "no column " (first in column ? second : first); failed = 1; exit 1 }
      a = column[first]; b = column[second]
      next
    }
    {
      rows++
      # The texts, not their values: the same text is the same double.
      if ($a "" == $b "") next
      if (how == "exactly") { printf "row %d (time %s): %s = %s, %s = %s\n", rows, $1, first, $a, second, $b; failed = 1; exit 1 }
      difference = $a - $b; if (difference < 0) difference = -difference
      if (difference == 0) next  # 0 and -0
      scale = ($a < 0 ? -$a : $a); if (($b < 0 ? -$b : $b) > scale) scale = ($b < 0 ? -$b : $b)
      relative = difference / scale
      if (relative > worst) worst = relative
      if (relative > tolerance) { printf "row %d (time %s): %s = %s, %s = %s, %.3g apart\n", rows, $1, first, $a, second, $b, relative; failed = 1; exit 1 }
    }
    END { if (failed) exit 1; if (rows == 0) { print "no rows"; exit 1 }; printf "%s and %s agree %s over %d rows%s\n", first, second, how == "exactly" ? "bit for bit" : "within " tolerance, rows, how == "exactly" ? "" : sprintf(" (at most %.3g apart)", worst) }
  ' "$csv" || { echo "check-agreement: $csv: $first and $second do not agree as $netlist asks" >&2; status=1; }
done
exit $status
