#!/usr/bin/env bash
# The peer leg: simulate against ngspice through the force–current analogy
# (tests/peer/peer_test.cpp says how and with which settings). Builds the ci
# preset's peer test and runs it; it prints each case's error at h and h/2
# and the ratio. As root it installs ngspice when it is missing; without it
# the leg is skipped, except under RG_REQUIRE_TOOLS=1 (CI), where that fails.
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
ensure_packages ngspice || skip_leg "ngspice is missing (Debian package ngspice)"
build_preset --quiet ci peer_test rotational_host rotational_ground || exit 1
build/ci/bin/peer_test
