#!/usr/bin/env bash
# Builds the benchmarks and runs them: on Linux (preset bench), and under
# Wine (preset mingw-bench, MinGW-w64). Each program measures its rows
# against their floor in one run and ends with a table of them (ns per call,
# the floor's ns per call, the ratio and its goal); this prints the machine
# and those tables. The full output of each run is kept in the build folder.
#
#   scripts/bench.sh [--linux | --windows] [--build-only] [Google Benchmark flags...]
#
# By default each row is repeated 5 times and the medians are reported
# (RG_BENCH_REPETITIONS changes the count); flags given here come after the
# defaults and override them, e.g. --benchmark_filter=UDMMain64.
# --build-only builds and runs nothing: the test command's benchmark legs.
#
# As root the Windows leg installs MinGW-w64 and Wine when they are missing;
# without them it is skipped. Exits 1 when a leg fails, else 77 when one was
# skipped (1 under RG_REQUIRE_TOOLS=1, as in CI), else 0.
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
invocation="scripts/bench.sh $*"
mkdir -p build

legs="linux windows"
build_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --linux) legs=linux ;;
    --windows) legs=windows ;;
    --build-only) build_only=1 ;;
    *) break ;;
  esac
  shift
done

repetitions=${RG_BENCH_REPETITIONS:-5}
flags=(--benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true
       --benchmark_min_time=0.1 "$@")

if [ "$build_only" -eq 0 ]; then
  echo "machine: $(nproc) processors, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
  echo "command: $invocation (runs each program with ${flags[*]})"
fi

# run_programs <label> <log folder> <launcher>... -- <program>...: runs each
# program, keeps its output and prints the tables it ends with.
run_programs() {
  local label=$1 logs=$2
  shift 2
  local launcher=()
  while [ "$1" != "--" ]; do launcher+=("$1"); shift; done
  shift
  if [ $# -eq 0 ]; then
    echo "$label: no benchmark programs were built" >&2
    return 1
  fi
  local program log status=0
  for program in "$@"; do
    log="$logs/$(basename "$program").log"
    echo
    echo "#### $label: $(basename "$program") (full output: $log)"
    if ! "${launcher[@]}" "$program" "${flags[@]}" >"$log" 2>&1; then
      echo "$label: $(basename "$program") failed:" >&2
      tail -n 20 "$log" >&2
      status=1
      continue
    fi
    # The tables start at a line "== <title>"; a program without one is shown whole.
    if grep -q '^== ' "$log"; then
      sed -n '/^== /,$p' "$log"
    else
      cat "$log"
    fi
  done
  return $status
}

linux_leg() {
  ensure_packages cmake ninja-build g++ libbenchmark-dev libeigen3-dev libcli11-dev || skip_leg "the Linux leg needs the packages above"
  echo "Linux: building preset bench"
  build_preset --quiet bench || exit 1
  [ "$build_only" -eq 1 ] && exit 0
  local programs=() program
  for program in build/bench/bin/*_bench; do [ -x "$program" ] && programs+=("$program"); done
  run_programs "Linux" build/bench env -- "${programs[@]}" || exit 1
}

windows_leg() {
  windows_tools || skip_leg "the Windows leg needs the packages ${windows_packages[*]}"
  # The first configure builds Google Benchmark for Windows from Debian's source package.
  echo "Windows: building preset mingw-bench"
  build_preset --quiet mingw-bench || exit 1
  [ "$build_only" -eq 1 ] && exit 0
  local programs=() program
  for program in build/mingw-bench/bin/*_bench.exe; do [ -f "$program" ] && programs+=("$program"); done
  # A Wine prefix of the build's own, so that runs never touch ~/.wine.
  run_programs "Windows under Wine" build/mingw-bench \
    env WINEPREFIX="$PWD/build/mingw-bench/wine-prefix" WINEDEBUG=-all "$wine" -- "${programs[@]}" || exit 1
}

# Each leg runs in a subshell of its own and ends with a leg's status.
failed=0
skipped=0
for leg in $legs; do
  status=0
  ("${leg}_leg") || status=$?
  case $status in
    0) ;;
    77) skipped=1 ;;
    *) failed=1 ;;
  esac
done
[ "$failed" -eq 1 ] && exit 1
[ "$skipped" -eq 1 ] && exit 77
exit 0
