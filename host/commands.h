// The two subcommands behind the command line, writing to the streams they
// are given, so that tests run them as the program does.
#pragma once

#include <ostream>
#include <string>

namespace rg::host {

// Exit statuses of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;       // a check failed, or bad input stopped the simulation
inline constexpr int kExitPlotNotDrawn = 2;  // the CSV is complete, the plot is missing

// check MODULE: the report on `out`, the call log (with `logCalls`) on `err`.
int CheckCommand(const std::string& module, bool logCalls, std::ostream& out, std::ostream& err);

struct SimulateRequest {
  std::string netlist;
  std::string csvPath;   // empty: the CSV goes to `out`
  std::string plotPath;  // empty: no plot
  bool logCalls = false;
};

// simulate NETLIST: the CSV on `out` or in its file, written only once the
// whole run has succeeded; messages, progress and the call log on `err`.
int SimulateCommand(const SimulateRequest& request, std::ostream& out, std::ostream& err);

}  // namespace rg::host
