#!/usr/bin/env bash
# The reference host's simulate of every example netlist under valgrind's
# memcheck: any memory error or leak fails. Exits 77 (skipped) without
# valgrind. Uses the build of the given preset (default ci).
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
preset=${1:-ci}
command -v valgrind >/dev/null || skip_leg "valgrind is missing (Debian package valgrind)"
build_preset --quiet "$preset" rotational_host rotational_ground
host=build/$preset/bin/rotational_host
status=0
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for netlist in examples/netlists/*.net; do
  if valgrind --quiet --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect \
      --errors-for-leak-kinds=definite,indirect --track-origins=yes \
      "$host" simulate "$netlist" -o "$out/result.csv" >"$out/log" 2>&1; then
    echo "PASS $netlist: no memory error, no leak"
  else
    echo "FAIL $netlist"
    cat "$out/log"
    status=1
  fi
done
exit $status
