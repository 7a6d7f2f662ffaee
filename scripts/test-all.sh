#!/usr/bin/env bash
# Builds and runs every test: each leg below in turn, then a summary, one
# line a leg: PASS, FAIL, or SKIPPED with the reason (a leg whose tools are
# missing and cannot be installed). A failing leg does not stop the others.
# Exits non-zero when any leg fails. The output of each leg is also kept in
# build/test-all/.
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

summary=()
failed=0
logs=build/test-all
rm -rf "$logs"
mkdir -p "$logs"

# leg <name> <command>...: runs one leg, shows its output and keeps it, and
# records its outcome.
leg() {
  local name=$1
  shift
  local log
  log="$logs/$(printf '%02d' $((${#summary[@]} + 1))).log"
  echo
  echo "==== $name"
  local start=$SECONDS status
  # Not under set -e: the leg's status is what is wanted, whatever it is.
  set +e
  "$@" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  set -e
  local took=$((SECONDS - start))
  case $status in
    0) summary+=("PASS     $name (${took}s)") ;;
    77) summary+=("SKIPPED  $name: $(sed -n 's/^SKIPPED: //p' "$log" | tail -n 1)") ;;
    *) summary+=("FAIL     $name (${took}s, output in $log)"); failed=1 ;;
  esac
}

# preset_leg <preset>: builds the preset and runs its tests.
preset_leg() {
  build_preset "$1" && ctest --preset "$1" -j2
}

# What the legs need that their own scripts do not install (those of the
# Windows legs do: see windows_packages in scripts/lib/common.sh).
base_packages=(cmake ninja-build g++ clang libclang-rt-14-dev clang-tidy libgtest-dev libgmock-dev
  libbenchmark-dev libeigen3-dev libcli11-dev valgrind gnuplot-nox parallel)
ensure_packages "${base_packages[@]}" || {
  echo "cannot run the tests without: ${base_packages[*]}" >&2
  exit 1
}

leg "Linux, GCC, warnings as errors" preset_leg ci
leg "Linux, Clang, warnings as errors" preset_leg clang
leg "Linux, Clang, address and undefined-behaviour sanitizers" preset_leg asan
leg "Linux, GCC, address and undefined-behaviour sanitizers" preset_leg asan-gcc
leg "Linux, thread sanitizer on the global-memory layer and instances in parallel" preset_leg tsan
leg "fuzzing campaigns, ${RG_FUZZ_SECONDS:-60}s per target" bash scripts/fuzz.sh "${RG_FUZZ_SECONDS:-60}"
leg "clang-tidy" bash scripts/tidy.sh
leg "formatting (clang-format)" bash scripts/check-format.sh
leg "reference host under valgrind memcheck" bash scripts/valgrind-simulate.sh ci
leg "simulate against ngspice (peer)" bash scripts/test-peer.sh
leg "benchmarks build, Linux" bash scripts/bench.sh --linux --build-only
leg "benchmarks build, Windows (MinGW)" bash scripts/bench.sh --windows --build-only
leg "instruction counts against bench/instruction_counts.baseline" bash bench/instruction_counts.sh
leg "Windows DLL under Wine" bash scripts/test-windows.sh
leg "support library package" bash scripts/check-support-package.sh
leg "packages: .tar.gz, .deb and ZIP, unpacked and run" bash scripts/check-packages.sh

echo
echo "==== summary"
printf '%s\n' "${summary[@]}"
exit $failed
