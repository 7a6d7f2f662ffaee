# shellcheck shell=bash
# What every script of the project starts with. Source it first:
#
#   source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"    (from scripts/)
#
# It turns on strict mode (a failing command, an unset variable or a failing
# stage of a pipe stops the script) and moves to the project root, so that
# every path below and in the scripts is relative to it; caller_dir is the
# folder it was called from, for paths given on its command line.
#
# A leg of the tests ends with one of three statuses: 0 passed, 77 skipped
# (its tools are missing and cannot be installed; skip_leg, which fails
# instead under RG_REQUIRE_TOOLS=1), anything else failed.
# scripts/test-all.sh shows them as PASS, SKIPPED and FAIL.
set -euo pipefail
# shellcheck disable=SC2034 # used by the scripts that source this
caller_dir=$PWD
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

# The Debian packages a Windows leg needs: the MinGW-w64 compiler with the
# posix thread model, Wine to run its programs, the GoogleTest sources that
# cmake/GoogleTestForWindows.cmake builds for Windows, and the locale sources
# from which a test builds the locale it runs a program under.
windows_packages=(g++-mingw-w64-x86-64-posix wine64 googletest locales)

# missing_packages <package>...: prints, one per line, those of the named
# Debian packages that are not installed.
missing_packages() {
  local package
  for package in "$@"; do
    [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)" = "install ok installed" ] || echo "$package"
  done
}

_apt_updated=0

# ensure_packages <package>...: makes sure the Debian packages are installed.
# As root, installs those that are missing (one apt-get update per run);
# otherwise, or when the install fails, names them on stderr and returns 1.
ensure_packages() {
  local missing
  missing=$(missing_packages "$@")
  [ -z "$missing" ] && return 0
  missing=${missing//$'\n'/ }
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: $missing (install them with: sudo apt-get install $missing)" >&2
    return 1
  fi
  echo "installing $missing ..." >&2
  if [ "$_apt_updated" -eq 0 ]; then
    apt-get update -qq >&2 || { echo "apt-get update failed" >&2; return 1; }
    _apt_updated=1
  fi
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null || {
    echo "apt-get install $missing failed" >&2
    return 1
  }
}

# build_preset [--quiet] <preset> [target...]: configures the CMake preset
# (quietly, unless it fails) and builds it, or only the named targets.
# --quiet keeps the build's output in build/<preset>-build.log and shows it
# only when the build fails. Returns non-zero when either step fails.
build_preset() {
  local quiet=0
  if [ "$1" = --quiet ]; then quiet=1; shift; fi
  local preset=$1
  shift
  local targets=()
  if [ $# -gt 0 ]; then targets=(--target "$@"); fi
  if [ "$quiet" -eq 0 ]; then
    cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" "${targets[@]}"
    return
  fi
  local log=build/$preset-build.log
  mkdir -p build
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" "${targets[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "the build of preset $preset failed (log: $log)" >&2
    return 1
  fi
}

# first_command <name>...: prints the path of the first of the commands that
# is found; returns 1 when none is.
first_command() {
  local candidate
  for candidate in "$@"; do
    if command -v "$candidate" >/dev/null 2>&1; then
      command -v "$candidate"
      return 0
    fi
  done
  return 1
}

# find_mingw: prints the MinGW-w64 C++ compiler, the posix thread model
# first, as cmake/toolchains/mingw-w64-x86_64.cmake picks it; returns 1
# without one.
find_mingw() { first_command x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++; }

# find_wine: prints the Wine loader for 64-bit programs (Debian's wine64
# package puts it outside PATH); returns 1 without one.
find_wine() { first_command wine64 /usr/lib/wine/wine64 wine; }

# windows_tools: makes sure of the Windows legs' tools (windows_packages,
# installed as root) and sets wine to the Wine loader, for the caller. Returns 1, with the
# reason on stderr, when they cannot be had.
windows_tools() {
  ensure_packages "${windows_packages[@]}" || return 1
  find_mingw >/dev/null || { echo "no MinGW-w64 C++ compiler on PATH" >&2; return 1; }
  # shellcheck disable=SC2034 # for the caller
  wine=$(find_wine) || { echo "no Wine loader (wine64)" >&2; return 1; }
}

# skip_leg <reason>: reports the leg as skipped, with the reason, and exits
# 77. Under RG_REQUIRE_TOOLS=1 (CI, see .ci/run) every leg must run, so a leg
# whose tools are missing fails instead (exit 1); tests that skip for a
# missing tool read the same switch (tests/tools/missing_tool.h).
skip_leg() {
  if [ "${RG_REQUIRE_TOOLS:-0}" = 1 ]; then
    echo "FAILED: $1 (RG_REQUIRE_TOOLS=1: this leg must run, not be skipped)"
    exit 1
  fi
  echo "SKIPPED: $1"
  exit 77
}
