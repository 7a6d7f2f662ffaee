#!/usr/bin/env bash
# A sweep's speed-up from running its points side by side: 4 × cores points
# of the torque step example (100,000 steps each, which a point's process
# start does not dominate), with --jobs at the machine's cores and with
# --jobs 1, in alternating rounds, so that both see the same machine load.
# Prints each round, the ratio of the medians, and the goal: at least
# 0.7 × cores. Builds the ci preset (the -O2 that ships).
#
#   bench/sweep_speedup.sh [ROUNDS] [STOP]   rounds of each (default 3), each point's tran.stop (default 100)
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
rounds=${1:-3}
stop=${2:-100}
build_preset --quiet ci rotational_host rotational_ground || exit 1
cores=$(nproc)
points=$((4 * cores))
host=$PWD/build/ci/bin/rotational_host
netlist=$PWD/examples/netlists/torque_step.net
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "machine: $cores processors, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
echo "sweep: $points points of $netlist, tran.stop=$stop"

# run JOBS: the seconds the whole sweep takes.
run() {
  rm -rf "$work/out"
  local start end
  start=$(date +%s.%N)
  "$host" simulate "$netlist" --sweep "J1.J=50m:200m:$points" --set "tran.stop=$stop" -o "$work/out/" --jobs "$1"
  end=$(date +%s.%N)
  [ "$(grep -c ',done,$' "$work/out/index.csv")" -eq "$points" ] || { echo "not every point was done" >&2; exit 1; }
  echo "$end - $start" | bc -l
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

serial=()
parallel=()
for ((round = 1; round <= rounds; ++round)); do
  one=$(run 1)
  all=$(run "$cores")
  serial+=("$one")
  parallel+=("$all")
  printf 'round %d: --jobs 1 %.2f s, --jobs %d %.2f s\n' "$round" "$one" "$cores" "$all"
done
one=$(printf '%s\n' "${serial[@]}" | median)
all=$(printf '%s\n' "${parallel[@]}" | median)
ratio=$(echo "$one / $all" | bc -l)
goal=$(echo "0.7 * $cores" | bc -l)
printf 'medians: --jobs 1 %.2f s, --jobs %d %.2f s: %.2f times as fast (goal: at least %.1f)\n' \
  "$one" "$cores" "$all" "$ratio" "$goal"
