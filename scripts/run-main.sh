#!/usr/bin/env bash
# The main job: builds the module and loads it the way a host does, listing
# its declarations and running one instance through every call type.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh
ensure_packages cmake ninja-build g++ libgtest-dev libgmock-dev libeigen3-dev libcli11-dev
cmake --preset default >/dev/null
cmake --build --preset default --target rotational_ground list_module
build/default/bin/list_module build/default/bin/rotational_ground.so
