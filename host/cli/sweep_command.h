// simulate's parameter study: its options, and the run of its points, each
// in a process of its own (a module instance need not be safe to run beside
// another in one process), several at a time (--jobs) or one alone
// (--point), so that any engine that starts processes spreads a study over
// machines.
#pragma once

#include <CLI/CLI.hpp>

#include <ostream>

#include "cli/simulate_command.h"

namespace rg::host {

// Adds --sweep, --jobs and --point (and the flag a point's process is given)
// to simulate's command line.
void DefineSweepOptions(CLI::App& command, SimulateRequest& request);

// The options given on `command`'s line, each as --NAME=VALUE (a flag as
// --NAME), without --jobs, --point and the positional arguments: what a
// point's process is given again.
std::vector<std::string> PointOptions(const CLI::App& command);

// Whether the request is a study: it names a sweep, --jobs or --point.
bool IsSweep(const SimulateRequest& request);

// Runs the study into the folder -o names: every point, --jobs at a time,
// then the index (exit 1 when any point failed); or --point's point alone,
// then the index rebuilt from the files present. Usage errors exit
// kExitUsage before anything runs.
int SweepCommand(const SimulateRequest& request, std::ostream& out, std::ostream& err);

}  // namespace rg::host
