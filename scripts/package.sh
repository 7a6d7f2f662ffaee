#!/usr/bin/env bash
# Builds the packages users download, each from a fresh configure: the Linux
# .tar.gz and .deb (workflow preset package) and the Windows ZIP, cross-built
# with MinGW-w64 (workflow preset package-mingw). Ends by naming the files.
#
#   scripts/package.sh              all three
#   scripts/package.sh --linux      the .tar.gz and the .deb
#   scripts/package.sh --windows    the ZIP
#
# As root it installs the Debian packages it needs (dpkg-dev and file for
# the .deb's dependencies, binutils to strip, help2man for the manual page,
# MinGW-w64 for the ZIP); otherwise it names them and exits 77.
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

presets=(package package-mingw)
case "${1:-}" in
  "") ;;
  --linux) presets=(package) ;;
  --windows) presets=(package-mingw) ;;
  -h | --help) sed -n '2,12p' "$0"; exit 0 ;;
  *) echo "package.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
esac

needed=(cmake ninja-build libeigen3-dev libcli11-dev)
for preset in "${presets[@]}"; do
  case $preset in
    package) needed+=(g++ dpkg-dev file binutils help2man) ;;
    package-mingw) needed+=("${windows_packages[@]}") ;;
  esac
done
ensure_packages "${needed[@]}" || skip_leg "package.sh needs the Debian packages ${needed[*]}"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
built=()
for preset in "${presets[@]}"; do
  echo "-- packages of preset $preset"
  cmake --workflow --preset "$preset" --fresh | tee "$log"
  # CPack names each package it writes: "CPack: - package: FILE generated."
  mapfile -t -O "${#built[@]}" built < <(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$log")
done

echo
echo "Packages:"
printf '  %s\n' "${built[@]}"
