#!/usr/bin/env bash
# Instructions per call of the hot paths and of their floors, counted by
# callgrind: the measure that stays put on a machine that other jobs share,
# where times move by several per cent between runs. Builds the probes of the
# bench preset and prints, for each row, the instructions of one call, those
# of its floor and the ratio.
#
#   bench/instruction_counts.sh [calls]     (default 10000 calls per probe)
#
# Needs valgrind. The counts are of the Linux build only.
set -euo pipefail
cd "$(dirname "$0")/.."
calls=${1:-10000}

if ! command -v valgrind >/dev/null 2>&1; then
  echo "instruction counts need valgrind (package valgrind)" >&2
  exit 1
fi
cmake --preset bench >/dev/null
probes=()
for target in module_probe support_probe; do
  if cmake --build --preset bench --target "$target" >build/bench/"$target"-build.log 2>&1; then
    probes+=("$target")
  else
    cat build/bench/"$target"-build.log >&2
    exit 1
  fi
done

# count <program>: "<probe> <instructions per call>" for each probe.
count() {
  local program=$1 out=build/bench/callgrind.$1.out per
  per=$(valgrind --tool=callgrind --callgrind-out-file="$out" build/bench/bin/"$program" "$calls" 2>/dev/null |
    sed -n 's/^calls per probe: //p')
  callgrind_annotate --inclusive=yes --threshold=100 "$out" 2>/dev/null |
    sed -n 's/^ *\([0-9,]*\) ([ 0-9.]*%) *[^:]*:\(Probe[A-Za-z0-9]*\) .*/\2 \1/p' | tr -d , |
    awk -v per="$per" '{ printf "%s %.1f\n", $1, $2 / per }'
}

# table <counts> <row floor label>...: one line per row with its floor and ratio.
table() {
  local counts=$1
  shift
  printf '%-24s %9s  %-20s %9s  %6s\n' row instr floor instr ratio
  while [ $# -gt 0 ]; do
    awk -v row="$1" -v floor="$2" -v label="$3" '
      $1 == "Probe" row { r = $2 }
      $1 == "Probe" floor { f = $2 }
      END { if (r != "" && f != "") printf "%-24s %9.1f  %-20s %9.1f  %6.3f\n", label, r, floor, f, r / f }' <<<"$counts"
    shift 3
  done
}

echo "instructions per call, callgrind, $calls calls per probe (build/bench)"
for program in "${probes[@]}"; do
  counts=$(count "$program")
  echo
  echo "#### $program"
  case $program in
    module_probe)
      table "$counts" \
        Type0 FrameFloor "UDMMain64/type 0" \
        Type3 SolverFloor "UDMMain64/type 3" \
        Type4 SolverFloor "UDMMain64/type 4" \
        Type5 FrameFloor "UDMMain64/type 5" \
        Type6 OutputFloor "UDMMain64/type 6" \
        Type0 FramePairs "type 0 / bare pairs" \
        Type3 SolverPairs "type 3 / bare pairs" \
        Type6 OutputPairs "type 6 / bare pairs" \
        Type3 SolverChain "type 3 / chained pairs" \
        LockPair AtomicPair "lock+unlock pair"
      ;;
    *)
      table "$counts" $(awk '$1 ~ /Floor$/ { f = $1; sub(/^Probe/, "", f); r = f; sub(/Floor$/, "", r);
                                             print r, f, r }' <<<"$counts")
      ;;
  esac
  echo "(each probe alone:$(awk '{ printf " %s %s", substr($1, 6), $2 }' <<<"$counts"))"
done
