#!/usr/bin/env bash
# The Windows leg of the tests: cross-builds the module and its tests with
# MinGW-w64 (preset mingw) and runs them under Wine.
#
#   scripts/test-windows.sh [ctest arguments...]
#
# Without MinGW or Wine it installs them with apt-get when run as root;
# otherwise it names the packages to install and reports the leg as SKIPPED
# in its last lines, with exit status 0. Set RG_REQUIRE_WINDOWS=1 to make a
# skipped leg fail instead.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

preset=mingw
packages=(g++-mingw-w64-x86-64-posix wine64)

have_mingw() {
  command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 ||
    command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1
}
have_wine() {
  [ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null 2>&1 || command -v wine >/dev/null 2>&1
}
have_googletest_sources() {
  [ -f /usr/src/googletest/googletest/CMakeLists.txt ]
}

# The packages still missing, one per line.
missing_packages() {
  have_mingw || echo "${packages[0]}"
  have_wine || echo "${packages[1]}"
  have_googletest_sources || echo googletest
}

skip() {
  local reason=$1
  shift
  echo
  echo "The Windows leg needs MinGW-w64, Wine and the GoogleTest sources. Install them with:"
  echo "    apt-get install $*"
  echo "Windows leg (MinGW build, tests under Wine): SKIPPED - ${reason}"
  if [ "${RG_REQUIRE_WINDOWS:-0}" = 1 ]; then
    exit 1
  fi
  exit 0
}

mapfile -t missing < <(missing_packages)
if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    skip "not installed: ${missing[*]}" "${missing[@]}"
  fi
  echo "Installing ${missing[*]} ..."
  export DEBIAN_FRONTEND=noninteractive
  if ! apt-get update; then
    skip "apt-get update failed" "${missing[@]}"
  fi
  if ! apt-get install -y --no-install-recommends "${missing[@]}"; then
    echo "Retrying with the recommended packages ..."
    apt-get install -y "${missing[@]}" || skip "apt-get install failed" "${missing[@]}"
  fi
  mapfile -t missing < <(missing_packages)
  if [ "${#missing[@]}" -gt 0 ]; then
    skip "still not installed after apt-get: ${missing[*]}" "${missing[@]}"
  fi
fi

start=$(date +%s)
status=0
cmake --preset "$preset" && cmake --build --preset "$preset" && ctest --preset "$preset" "$@" || status=$?
elapsed=$(($(date +%s) - start))

echo
if [ "$status" -eq 0 ]; then
  echo "Windows leg (MinGW build, tests under Wine): PASSED in ${elapsed} s"
else
  echo "Windows leg (MinGW build, tests under Wine): FAILED (status ${status}) after ${elapsed} s"
fi
exit "$status"
