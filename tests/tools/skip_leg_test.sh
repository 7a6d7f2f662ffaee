#!/usr/bin/env bash
# skip_leg of scripts/lib/common.sh: a leg whose tools are missing is skipped
# (exit 77) on a developer's machine and fails (exit 1) where every leg must
# run (RG_REQUIRE_TOOLS=1).
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/common.sh"

# expect <RG_REQUIRE_TOOLS> <status> <output>
expect() {
  local output status=0
  output=$(RG_REQUIRE_TOOLS=$1 skip_leg "no such tool") || status=$?
  if [ "$status" -ne "$2" ] || [ "$output" != "$3" ]; then
    echo "RG_REQUIRE_TOOLS=$1: skip_leg gave status $status and \"$output\", not $2 and \"$3\""
    exit 1
  fi
}

expect 0 77 "SKIPPED: no such tool"
expect "" 77 "SKIPPED: no such tool"
expect 1 1 "FAILED: no such tool (RG_REQUIRE_TOOLS=1: this leg must run, not be skipped)"
echo "skip_leg: skipped, and failed under RG_REQUIRE_TOOLS=1"
