#!/usr/bin/env bash
# Fuzzes the parameter text parser for a while: scripts/fuzz-parser.sh [seconds]
# Configures the clang fuzzing build (preset "fuzz"), builds the target and
# runs it for the given time (60 s by default) over a copy of the seed corpus,
# so the inputs it adds stay out of the repository. Exits non-zero on a
# finding, which is left in the printed folder; keep it in
# fuzz/parser/corpus once fixed, so that the corpus replay test covers it.
set -euo pipefail

seconds="${1:-60}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

cmake --preset fuzz >/dev/null
cmake --build build/fuzz --target parameter_parser_fuzz

work="$(mktemp -d "${TMPDIR:-/tmp}/parser-fuzz.XXXXXX")"
mkdir -p "$work/corpus" "$work/findings"
cp fuzz/parser/corpus/* "$work/corpus/"

status=0
build/fuzz/bin/parameter_parser_fuzz -max_total_time="$seconds" -print_final_stats=1 \
  -timeout=10 -rss_limit_mb=4096 -max_len=4096 -artifact_prefix="$work/findings/" \
  "$work/corpus" 2>&1 | tee "$work/fuzz.log" || status=$?

runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz.log" | tail -n 1)"
rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/fuzz.log" | tail -n 1)"
echo "parameter parser fuzzing: ${runs:-?} executions in ${seconds} s, ${rate:-?} per second"
if [ "$status" -ne 0 ]; then
  echo "finding: see $work/findings and $work/fuzz.log" >&2
  exit "$status"
fi
rm -rf "$work"
