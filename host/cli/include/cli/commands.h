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
inline constexpr int kExitFailed = 1;        // a check failed, or bad input stopped the simulation
inline constexpr int kExitPlotNotDrawn = 2;  // the CSV is complete, the plot is missing
inline constexpr int kExitNotLoaded = 2;     // check: the module cannot be loaded at all

struct CheckRequest {
  std::string module;
  bool logCalls = false;
  bool verbose = false;     // NOTEs in full
  std::string junitPath;    // empty: no JUnit XML
  double timeLimit = 5.0;   // seconds a call may take
  std::string hostProgram;  // Windows: this program, started again per group
  // Set in a child the check started: the group to run and what the first
  // group found (Windows only).
  std::string childGroup;
  std::string childFacts;
  // --answer N=TEXT, in order: requests 1-3 of every instance answered with
  // TEXT; the last for the same N counts.
  std::vector<std::string> answers;
};

// check MODULE: the report on `out`, the call log (with `logCalls`) on
// `err`. 0 when no contract check fails, 1 when one does, 2 when the module
// cannot be loaded at all.
int CheckCommand(const CheckRequest& request, std::ostream& out, std::ostream& err);

// This program's own path on Windows, where a check starts it again for each
// group; empty elsewhere (a check forks there).
std::string ProgramPath();

struct SimulateRequest {
  std::string netlist;   // "-": standard input
  std::string csvPath;   // empty or "-": the CSV goes to `out`
  std::string plotPath;  // empty: no plot
  bool logCalls = false;
  std::string method = "euler";       // --method euler|bdf2
  long long every = 1;                // --every K
  std::vector<std::string> only;      // --only NAME,...
  std::vector<std::string> settings;  // --set ELEMENT.PARAM=VALUE, in order
  bool progressOnTerminal = false;    // `err` is a terminal
  std::istream* input = nullptr;      // what "-" reads; nullptr: std::cin
};

// simulate NETLIST: the CSV on `out` or in its file, streamed as the run
// goes; a file is put in place only once the whole run has succeeded, and a
// failed run leaves whatever the path named as it was. Messages, progress
// and the call log on `err`.
int SimulateCommand(const SimulateRequest& request, std::ostream& out, std::ostream& err);

}  // namespace rg::host
