#!/usr/bin/env bash
# Instructions per call of the hot paths and of their floors, counted by
# callgrind: the measure that stays put on a machine that other jobs share,
# where times move by several per cent between runs. Builds the probes of the
# bench preset, prints for each row the instructions of one call, those of
# its floor and the ratio, and holds every hot-path row (a row's own probe,
# never a floor) to bench/instruction_counts.baseline: a row that rises by
# more than 2% above it fails, and so does a probe missing from either side.
#
#   bench/instruction_counts.sh                     count and check (a leg of scripts/test-all.sh)
#   bench/instruction_counts.sh --update "<why>"    count and rewrite the baseline
#
# The baseline moves only on purpose: after a change that costs (or saves)
# instructions, run --update with the reason, which the baseline keeps in its
# header, and commit the new baseline in the same commit as the change, its
# reason in the message too. A count that fell is not a failure, but the
# check says so: update the baseline to hold the gain. The counts depend on
# the compiler, the C library and valgrind (the header names those they were
# counted with), so a toolchain update is a reason of its own.
#
# Needs valgrind: as root it installs it when missing; when it cannot be had
# it exits 77 (skipped). The counts are of the Linux build only.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"

baseline=bench/instruction_counts.baseline
# Fixed, so that counts compare: the warm-up call, which binds the symbols,
# is spread over this many calls.
calls=10000
limit_percent=2

update=0
reason=""
case "${1:-}" in
  "") ;;
  --update)
    update=1
    reason=${2:-}
    if [ -z "$reason" ]; then
      echo "instruction_counts.sh --update needs the reason for the new counts" >&2
      exit 2
    fi
    ;;
  *) sed -n '2,22p' bench/instruction_counts.sh >&2; exit 2 ;;
esac

ensure_packages valgrind || skip_leg "instruction counts need valgrind (Debian package valgrind)"
programs=(module_probe support_probe)
build_preset --quiet bench "${programs[@]}"

toolchain="g++ $(g++ -dumpfullversion), glibc $(ldd --version | sed -n '1s/.* //p'), $(valgrind --version), $(uname -m)"

# count <program>: "<probe> <instructions per call>" for each probe.
count() {
  local program=$1 out=build/bench/callgrind.$1.out per
  per=$(valgrind --tool=callgrind --callgrind-out-file="$out" build/bench/bin/"$program" "$calls" 2>/dev/null |
    sed -n 's/^calls per probe: //p')
  callgrind_annotate --inclusive=yes --threshold=100 "$out" 2>/dev/null |
    sed -n 's/^ *\([0-9,]*\) ([ 0-9.]*%) *[^:]*:Probe\([A-Za-z0-9]*\) .*/\2 \1/p' | tr -d , |
    awk -v per="$per" '{ printf "%s %.1f\n", $1, $2 / per }' | sort
}

# rows <program> <counts>: "<probe> <floor probe> <label>" for each row of the
# program's table. The rows' probes are the hot paths; the floors are not.
rows() {
  case $1 in
    module_probe)
      printf '%s\n' \
        "Type0 FrameFloor UDMMain64/type 0" \
        "Type3 SolverFloor UDMMain64/type 3" \
        "Type4 SolverFloor UDMMain64/type 4" \
        "Type5 FrameFloor UDMMain64/type 5" \
        "Type6 OutputFloor UDMMain64/type 6" \
        "Type0 FramePairs type 0 / bare pairs" \
        "Type3 SolverPairs type 3 / bare pairs" \
        "Type6 OutputPairs type 6 / bare pairs" \
        "Type3 SolverChain type 3 / chained pairs" \
        "LockPair AtomicPair lock+unlock pair"
      ;;
    *)
      # Every curve beside its floor, <Curve>Floor.
      awk '$1 ~ /Floor$/ { row = $1; sub(/Floor$/, "", row); print row, $1, row }' <<<"$2"
      ;;
  esac
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
current=$work/current
known=$baseline
[ -f "$known" ] || known=/dev/null
echo "instructions per call, callgrind, $calls calls per probe (preset bench; $toolchain)"
for program in "${programs[@]}"; do
  counts=$work/$program
  count "$program" >"$counts"
  if [ ! -s "$counts" ]; then
    echo "$program: no probe was counted" >&2
    exit 1
  fi
  awk -v program="$program" '{ print program, $1, $2 }' "$counts" >>"$current"
  echo
  echo "#### $program"
  printf '%-24s %9s %9s %8s  %-20s %9s  %6s\n' row instr baseline change floor instr ratio
  rows "$program" "$(cat "$counts")" | awk -v program="$program" -v known="$known" -v counts="$counts" '
    FILENAME == known { if ($1 == program) base[$2] = $3; next }
    FILENAME == counts { count[$1] = $2; next }
    {
      row = $1; floor = $2; label = $3
      for (i = 4; i <= NF; i++) label = label " " $i
      if (!(row in count) || !(floor in count)) { printf "%-24s (probe %s or %s not counted)\n", label, row, floor; next }
      b = "-"; c = "-"
      if (row in base) { b = sprintf("%.1f", base[row]); c = sprintf("%+.2f%%", 100 * (count[row] / base[row] - 1)) }
      printf "%-24s %9.1f %9s %8s  %-20s %9.1f  %6.3f\n", label, count[row], b, c, floor, count[floor], count[row] / count[floor]
    }' "$known" "$counts" -
  echo "(each probe alone:$(awk '{ printf " %s %s", $1, $2 }' "$counts"))"
done

# The hot-path probes, "<program> <probe>", each once.
hot=$(for program in "${programs[@]}"; do
  rows "$program" "$(awk -v p="$program" '$1 == p { print $2, $3 }' "$current")" |
    awk -v p="$program" '{ print p, $1 }'
done | sort -u)

if [ "$update" -eq 1 ]; then
  {
    echo "# Instructions per call of each probe of bench/module/module_probe.cpp and"
    echo "# bench/support/support_probe.cpp: the baseline that bench/instruction_counts.sh"
    echo "# holds the hot-path rows to (a rise of more than ${limit_percent}% fails). Written by"
    echo "# bench/instruction_counts.sh --update \"<why>\"; commit it with the change it is for."
    echo "# counted with: $toolchain"
    echo "# why: $reason"
    sort "$current"
  } >"$baseline"
  echo
  echo "wrote $baseline"
  exit 0
fi

if [ "$known" = /dev/null ]; then
  echo "no $baseline: write it with bench/instruction_counts.sh --update \"<why>\"" >&2
  exit 1
fi
counted_with=$(sed -n 's/^# counted with: //p' "$baseline")

echo
echo "hot-path rows against $baseline (a rise of more than ${limit_percent}% fails):"
verdict=$(awk -v limit="$limit_percent" -v hotlist="$hot" '
  BEGIN { n = split(hotlist, lines, "\n"); for (i = 1; i <= n; i++) hot[lines[i]] = 1 }
  FILENAME == ARGV[1] { if ($0 !~ /^#/ && NF == 3) base[$1 " " $2] = $3; next }
  { now[$1 " " $2] = $3 }
  END {
    failed = 0
    for (key in hot) {
      if (!(key in now)) { printf "FAIL  %s: not counted\n", key; failed = 1; continue }
      if (!(key in base)) { printf "FAIL  %s: %.1f, not in the baseline\n", key, now[key]; failed = 1; continue }
      change = 100 * (now[key] / base[key] - 1)
      if (change > limit) { printf "FAIL  %s: %.1f, %+.2f%% over the baseline %.1f\n", key, now[key], change, base[key]; failed = 1 }
      else if (change < -limit) printf "note  %s: %.1f, %+.2f%% under the baseline %.1f: update the baseline to hold the gain\n", key, now[key], change, base[key]
    }
    for (key in base) if (!(key in now)) { printf "FAIL  %s: in the baseline but no longer counted\n", key; failed = 1 }
    if (!failed) print "PASS  every hot-path row within " limit "% of the baseline"
  }' "$baseline" "$current" | sort)
echo "$verdict"
if grep -q '^FAIL' <<<"$verdict"; then
  if [ "$counted_with" != "$toolchain" ]; then
    echo "(the baseline was counted with $counted_with; this machine has $toolchain: that may be the whole difference)"
  fi
  echo "A deliberate change: bench/instruction_counts.sh --update \"<why>\", committed with it."
  exit 1
fi
