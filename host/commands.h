// The two subcommands behind the command line, writing to the streams they
// are given, so that tests run them as the program does.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace rg::host {

// Exit statuses of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;       // a check failed, or bad input stopped the simulation
inline constexpr int kExitPlotNotDrawn = 2;  // the CSV is complete, the plot is missing

// check MODULE: the report on `out`, the call log (with `logCalls`) on `err`.
int CheckCommand(const std::string& module, bool logCalls, std::ostream& out, std::ostream& err);

struct SimulateRequest {
  std::string netlist;   // "-": standard input
  std::string csvPath;   // empty or "-": the CSV goes to `out`
  std::string plotPath;  // empty: no plot
  bool logCalls = false;
  std::string method = "euler";   // --method euler|bdf2
  long long every = 1;            // --every K
  std::vector<std::string> only;  // --only NAME,...
  std::vector<std::string> settings;  // --set ELEMENT.PARAM=VALUE, in order
  bool progressOnTerminal = false;  // `err` is a terminal
  std::istream* input = nullptr;  // what "-" reads; nullptr: std::cin
};

// simulate NETLIST: the CSV on `out` or in its file, streamed as the run
// goes; a file is put in place only once the whole run has succeeded, and a
// failed run leaves whatever the path named as it was. Messages, progress
// and the call log on `err`.
int SimulateCommand(const SimulateRequest& request, std::ostream& out, std::ostream& err);

}  // namespace rg::host
