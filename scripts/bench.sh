#!/usr/bin/env bash
# Builds the benchmarks and runs them: on Linux, and under Wine where the
# MinGW-w64 compiler and Wine are present. Each program measures its rows
# against their floor in one run and ends with a table of them (ns per call,
# the floor's ns per call, the ratio and its goal); this prints the machine
# and those tables. The full output of each run is kept in the build folder.
#
#   scripts/bench.sh [--linux | --windows] [Google Benchmark flags...]
#
# By default each row is repeated 5 times and the medians are reported
# (RG_BENCH_REPETITIONS changes the count); flags given here come after the
# defaults and override them, e.g. --benchmark_filter=UDMMain64.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh
invocation="scripts/bench.sh $*"
mkdir -p build

legs="linux windows"
case "${1:-}" in
  --linux) legs=linux; shift ;;
  --windows) legs=windows; shift ;;
esac

repetitions=${RG_BENCH_REPETITIONS:-5}
flags=(--benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true
       --benchmark_min_time=0.1 "$@")
status=0

echo "machine: $(nproc) processors, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
echo "command: $invocation (runs each program with ${flags[*]})"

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
    status=1
    return
  fi
  local program log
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
}

linux_leg() {
  if ! ensure_packages cmake ninja-build g++ libbenchmark-dev libeigen3-dev libcli11-dev; then
    echo "Linux leg: cannot build without the packages above" >&2
    status=1
    return
  fi
  cmake --preset bench >/dev/null && cmake --build --preset bench >build/bench-build.log 2>&1 || {
    cat build/bench-build.log >&2
    rm -f build/bench-build.log
    echo "Linux leg: the build failed" >&2
    status=1
    return
  }
  rm -f build/bench-build.log
  local programs=()
  for program in build/bench/bin/*_bench; do [ -x "$program" ] && programs+=("$program"); done
  run_programs "Linux" build/bench env -- "${programs[@]}"
}

find_wine() {
  local candidate
  for candidate in wine64 /usr/lib/wine/wine64 wine; do
    if command -v "$candidate" >/dev/null 2>&1; then
      command -v "$candidate"
      return 0
    fi
  done
  return 1
}

windows_leg() {
  local wine
  if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 && ! command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1; then
    echo "Windows leg skipped: no MinGW-w64 compiler (package g++-mingw-w64-x86-64-posix)"
    return
  fi
  if ! wine=$(find_wine); then
    echo "Windows leg skipped: no Wine (package wine64)"
    return
  fi
  if [ ! -f cmake/toolchains/mingw-w64-x86_64.cmake ]; then
    echo "Windows leg skipped: this tree has no MinGW toolchain file (cmake/toolchains/mingw-w64-x86_64.cmake)"
    return
  fi
  # The first configure builds Google Benchmark for Windows from Debian's source package.
  { cmake --preset mingw-bench && cmake --build --preset mingw-bench; } >build/mingw-bench-build.log 2>&1 || {
    cat build/mingw-bench-build.log >&2
    rm -f build/mingw-bench-build.log
    echo "Windows leg: the build failed" >&2
    status=1
    return
  }
  rm -f build/mingw-bench-build.log
  local programs=()
  for program in build/mingw-bench/bin/*_bench.exe; do [ -f "$program" ] && programs+=("$program"); done
  # A Wine prefix of the build's own, so that runs never touch ~/.wine.
  run_programs "Windows under Wine" build/mingw-bench \
    env WINEPREFIX="$PWD/build/mingw-bench/wine-prefix" WINEDEBUG=-all "$wine" -- "${programs[@]}"
}

for leg in $legs; do "${leg}_leg"; done
exit $status
