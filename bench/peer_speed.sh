#!/usr/bin/env bash
# simulate's time per step beside ngspice's on the simulate benchmark's chain
# of 10,000 inertias, side by side in one run (tests/peer/peer_speed.cpp says
# how), with the ratio and its goal: simulate at least 5 times as fast per
# step. Builds the ci preset (the -O2 that ships). As root it installs
# ngspice when it is missing. Takes under a minute on a quiet machine,
# nearly all of it ngspice's.
#
#   bench/peer_speed.sh [N]     a chain of N inertias instead
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
ensure_packages ngspice || { echo "peer_speed: needs ngspice (Debian package ngspice)" >&2; exit 1; }
build_preset --quiet ci peer_speed rotational_host rotational_ground || exit 1
echo "machine: $(nproc) processors, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
build/ci/bin/peer_speed "$@"
