#!/usr/bin/env bash
# Installs the built project into a temporary prefix, then configures, builds
# and runs examples/support_consumer against that installation only.
#
#   scripts/check-support-package.sh [preset]    (default: ci)
#
# Exits non-zero when any step fails.
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

preset="${1:-ci}"
build="$PWD/build/${preset}"

if [[ ! -f "${build}/CMakeCache.txt" ]]; then
  echo "check-support-package: ${build} is not configured; run cmake --preset ${preset}" >&2
  exit 1
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/rg-support-package.XXXXXX")"
trap 'rm -rf "${work}"' EXIT
prefix="${work}/prefix"

# Build what the install rules need (a no-op when the tree is up to date).
cmake --build "${build}"
cmake --install "${build}" --prefix "${prefix}"

# The consumer uses the compilers the project was built with.
cache_value() {
  sed -n "s/^$1:[A-Z]*=//p" "${build}/CMakeCache.txt" | head -n 1
}
compiler_args=()
for var in CMAKE_C_COMPILER CMAKE_CXX_COMPILER CMAKE_TOOLCHAIN_FILE; do
  value="$(cache_value "${var}")"
  if [[ -n "${value}" ]]; then compiler_args+=("-D${var}=${value}"); fi
done

# Only the temporary prefix may satisfy find_package: no package registries.
cmake -S examples/support_consumer -B "${work}/consumer" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="${prefix}" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF \
  "${compiler_args[@]}"

found="$(sed -n 's/^RotationalGround_DIR:[A-Z]*=//p' "${work}/consumer/CMakeCache.txt")"
case "${found}" in
  "${prefix}"/*) ;;
  *)
    echo "check-support-package: RotationalGround found at '${found}', not in ${prefix}" >&2
    exit 1
    ;;
esac

cmake --build "${work}/consumer"

consumer="${work}/consumer/support_consumer"
if [[ -f "${consumer}.exe" ]]; then
  # A Windows build runs under Wine.
  wine=$(find_wine) || { echo "check-support-package: no Wine to run ${consumer}.exe" >&2; exit 1; }
  WINEDEBUG=-all "$wine" "${consumer}.exe"
else
  "${consumer}"
fi
