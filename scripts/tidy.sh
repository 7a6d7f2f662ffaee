#!/usr/bin/env bash
# Runs clang-tidy with the project's .clang-tidy over the sources of the
# module, the support library, the platform layer, the host and the examples.
# Exits non-zero on any finding; 77 (skipped) when clang-tidy is missing.
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
command -v clang-tidy >/dev/null || skip_leg "clang-tidy is missing (Debian package clang-tidy)"
# Generated headers and the like must exist before the sources are read.
build_preset --quiet clang
mapfile -t sources < <(git ls-files 'interface/*.cpp' 'elements/*.cpp' 'platform/*.cpp' 'support/*.cpp' \
  'host/*.cpp' 'examples/*.cpp' | grep -v '^examples/support_consumer/')
status=0
for source in "${sources[@]}"; do
  clang-tidy --quiet -p build/clang "$source" 2>/dev/null || status=1
done
if [ $status -eq 0 ]; then echo "clang-tidy: no findings in ${#sources[@]} files"; fi
exit $status
