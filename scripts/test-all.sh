#!/usr/bin/env bash
# Builds and runs every test: each leg below in turn, then a summary. Exits
# non-zero when any leg fails. A leg whose tools are missing and cannot be
# installed is reported as SKIPPED, with the packages it needs.
set -u
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh

declare -a summary=()
failed=0

# leg <name> <command>...: runs one leg and records its outcome. Exit status
# 77 from a leg means skipped.
leg() {
  local name=$1
  shift
  echo
  echo "==== $name"
  local start=$SECONDS
  "$@"
  local status=$?
  local took=$((SECONDS - start))
  case $status in
    0) summary+=("PASS     $name (${took}s)") ;;
    77) summary+=("SKIPPED  $name") ;;
    *) summary+=("FAIL     $name (${took}s)"); failed=1 ;;
  esac
}

preset_leg() {
  local preset=$1
  cmake --preset "$preset" >/dev/null &&
    cmake --build --preset "$preset" &&
    ctest --preset "$preset" -j2
}

base_packages=(cmake ninja-build g++ clang libclang-rt-14-dev clang-tidy libgtest-dev libgmock-dev
  libbenchmark-dev libeigen3-dev libcli11-dev valgrind)
if ! ensure_packages "${base_packages[@]}"; then
  echo "cannot run the tests without: ${base_packages[*]}" >&2
  exit 1
fi

leg "Linux, GCC, warnings as errors" preset_leg ci
leg "Linux, Clang, warnings as errors" preset_leg clang
leg "Linux, Clang, address and undefined-behaviour sanitizers" preset_leg asan
leg "Linux, GCC, address and undefined-behaviour sanitizers" preset_leg asan-gcc
leg "Linux, thread sanitizer on the global-memory layer and instances in parallel" preset_leg tsan
leg "fuzzing campaigns, ${RG_FUZZ_SECONDS:-60}s per target" bash scripts/fuzz.sh "${RG_FUZZ_SECONDS:-60}"
leg "clang-tidy" bash scripts/tidy.sh
leg "reference host under valgrind memcheck" bash scripts/valgrind-simulate.sh ci
leg "benchmarks build" bash -c 'cmake --preset bench >/dev/null && cmake --build --preset bench'
[ -f scripts/test-windows.sh ] && leg "Windows DLL under Wine" bash scripts/test-windows.sh
[ -f scripts/check-support-package.sh ] && leg "support library package" bash scripts/check-support-package.sh

echo
echo "==== summary"
printf '%s\n' "${summary[@]}"
exit $failed
