#!/usr/bin/env bash
# Bounded fuzzing campaigns: builds the libFuzzer targets (clang, address and
# undefined-behaviour sanitizers) and runs each fuzz/<area>/ target,
# build/fuzz/bin/<area>_fuzzer, for the given seconds over a copy of its
# corpus. Exits non-zero on any finding; exits 77 (skipped) without clang's
# fuzzer runtime.
#
#   bash scripts/fuzz.sh [seconds per target, default 60] [area...]
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
seconds=${1:-60}
shift || true

if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
    clang++ -x c++ -fsanitize=fuzzer -o /dev/null - 2>/dev/null; then
  skip_leg "clang's libFuzzer runtime is missing (Debian package libclang-rt-14-dev)"
fi

build_preset fuzz

areas=("$@")
if [ ${#areas[@]} -eq 0 ]; then
  for dir in fuzz/*/corpus; do areas+=("$(basename "$(dirname "$dir")")"); done
fi

status=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for area in "${areas[@]}"; do
  binary=build/fuzz/bin/${area}_fuzzer
  if [ ! -x "$binary" ]; then
    echo "FAIL $area: no fuzzer at $binary"
    status=1
    continue
  fi
  mkdir -p "$work/$area/corpus" "$work/$area/artifacts"
  cp -r "fuzz/$area/corpus/." "$work/$area/corpus/"
  dictionary=()
  for dict in "fuzz/$area"/*.dict; do [ -f "$dict" ] && dictionary=(-dict="$dict"); done
  echo "== $area: ${seconds}s"
  result=0
  "$binary" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 -timeout=10 "${dictionary[@]}" \
    -artifact_prefix="$work/$area/artifacts/" "$work/$area/corpus" >"$work/$area/log" 2>&1 || result=$?
  runs=$(awk '/^stat::number_of_executed_units/ { print $2 }' "$work/$area/log")
  speed=$(awk '/^stat::average_exec_per_sec/ { print $2 }' "$work/$area/log")
  if [ $result -ne 0 ] || ls "$work/$area/artifacts/"* >/dev/null 2>&1; then
    echo "FAIL $area: finding after ${runs:-?} runs"
    grep -E 'ERROR|SUMMARY|finding|runtime error' "$work/$area/log" | head -20 || true
    mkdir -p build/fuzz/findings && cp "$work/$area/artifacts/"* build/fuzz/findings/ 2>/dev/null || true
    status=1
  else
    echo "PASS $area: ${runs} runs, ${speed} runs/s, no finding"
  fi
done
exit $status
