#!/usr/bin/env bash
# The README's main job: build the default preset, then simulate the example
# network in which a torque step drives an inertia that a damper couples to
# the ground element, and show the ground's torque M.
#
#   scripts/run-main.sh            a summary: M against its known answer
#   scripts/run-main.sh --csv      the whole CSV
#   scripts/run-main.sh --plot [FILE.png]
#                                  the summary, and a plot (default
#                                  build/default/torque_step.png) where gnuplot
#                                  is installed
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
nogplot=0

netlist=examples/netlists/torque_step.net
host=build/default/bin/rotational_host
mode=summary
plot=""
while [ $# -gt 0 ]; do
  case "$1" in
    --csv) mode=csv ;;
    --plot)
      plot=build/default/torque_step.png
      if [ $# -gt 1 ] && [ "${2#-}" = "$2" ]; then
        plot=$2
        [ "${plot#/}" = "$plot" ] && plot=$caller_dir/$plot
        shift
      fi
      ;;
    -h|--help) sed -n '2,12p' scripts/run-main.sh; exit 0 ;;
    *) echo "run-main.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
  esac
  shift
done

# On a fresh machine, as root: install what the build needs.
ensure_packages cmake ninja-build g++ libgtest-dev libgmock-dev libeigen3-dev libcli11-dev
build_preset --quiet default rotational_host rotational_ground

csv=$(mktemp)
trap 'rm -f "$csv"' EXIT
if [ -n "$plot" ] && ! command -v gnuplot >/dev/null 2>&1; then
  echo "run-main.sh: --plot: gnuplot is not installed, so no plot will be drawn" >&2
  nogplot=1
  plot=""
fi
if [ -n "$plot" ]; then
  "$host" simulate "$netlist" -o "$csv" --plot "$plot"
else
  "$host" simulate "$netlist" -o "$csv"
fi

if [ "$mode" = csv ]; then
  cat "$csv"
else
  # tau = 2 N·m, d = 0.5 N·m·s/rad, J = 0.1 kg·m²: M = tau * (1 - exp(-d*t/J)).
  echo "Ground torque M of examples/netlists/torque_step.net (every 0.1 s):"
  awk -F, '
    NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
    (NR - 2) % 100 == 0 {
      t = $col["time"]; m = $col["G1.M"]; known = 2 * (1 - exp(-0.5 * t / 0.1))
      if (NR == 2) printf "  %5s  %12s  %12s  %10s  %s\n", "t [s]", "M [N·m]", "known", "error", "hub [rad/s]"
      printf "  %5.2f  %12.6f  %12.6f  %10.2e  %g\n", t, m, known, m - known, $col["hub"]
    }' "$csv"
  echo "(backward Euler with h = 1 ms: the error is first order in h; the hub is held at 0)"
fi

if [ -n "$plot" ]; then echo "plot: $plot"; fi
if [ "$nogplot" = 1 ]; then exit 2; fi
