#!/usr/bin/env bash
# The README's GNU parallel form of a study, run here on four slots at once,
# writes the same folder as --jobs: every point's CSV and the index, which
# each point rebuilds from the files present while the others write theirs.
#
#   sweep_parallel.sh HOST NETLIST WORK
#
# Exits 77 (skipped) without GNU parallel, or fails under RG_REQUIRE_TOOLS=1.
set -euo pipefail
host=$1
netlist=$2
work=$3

if ! parallel --version 2>/dev/null | grep -q "GNU parallel"; then
  if [ "${RG_REQUIRE_TOOLS:-}" = 1 ]; then
    echo "GNU parallel is not installed (RG_REQUIRE_TOOLS=1: the tool must be there, not be skipped)" >&2
    exit 1
  fi
  echo "SKIPPED: GNU parallel is not installed"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work"
cd "$work"
study=(--sweep J1.J=50m:200m:4 --sweep D1.d=100m:1:3:log --set tran.stop=300m)

"$host" simulate "$netlist" "${study[@]}" -o jobs/ --jobs 4
# "4/:" is four jobs on this machine, where the README names its ssh hosts.
parallel --will-cite --sshlogin 4/: --workdir "$PWD" \
  "$host" simulate "$netlist" "${study[@]}" -o points/ --point {} ::: $(seq 12)

[ "$(ls jobs | wc -l)" -eq 13 ] || { ls jobs; echo "--jobs wrote no 12 points and an index" >&2; exit 1; }
diff -r jobs points
grep -c ',done,$' points/index.csv | grep -qx 12
echo "GNU parallel and --jobs wrote the same 12 points and index"
