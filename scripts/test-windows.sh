#!/usr/bin/env bash
# The Windows leg of the tests: cross-builds the module and its tests with
# MinGW-w64 (preset mingw) and runs them under Wine.
#
#   scripts/test-windows.sh [ctest arguments...]
#
# As root it installs MinGW-w64, Wine and the GoogleTest sources when they
# are missing; when they cannot be had it names them and exits 77 (skipped),
# or 1 under RG_REQUIRE_TOOLS=1, as in CI.
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

windows_tools || skip_leg "the Windows leg needs the packages ${windows_packages[*]}"

start=$SECONDS
status=0
build_preset mingw && ctest --preset mingw "$@" || status=$?

echo
if [ "$status" -eq 0 ]; then
  echo "Windows leg (MinGW build, tests under Wine): PASSED in $((SECONDS - start)) s"
else
  echo "Windows leg (MinGW build, tests under Wine): FAILED (status ${status}) after $((SECONDS - start)) s"
fi
exit "$status"
