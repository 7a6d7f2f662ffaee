// simulate NETLIST: the command behind the command line, writing to the
// streams it is given, so that tests run it as the program does.
#pragma once

#include <filesystem>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "cli/exit_status.h"

namespace rg::host {

struct SimulateRequest {
  std::string netlist;   // UTF-8 path; "-": standard input
  std::string csvPath;   // empty or "-": the CSV goes to `out`
  std::string plotPath;  // empty: no plot
  bool logCalls = false;
  std::string method = "euler";       // --method euler|bdf2
  long long every = 1;                // --every K, at least 1
  std::string start = "rest";         // --start rest|steady
  double tolerance = 0.0;             // --tolerance TOL, above 0; 0: the fixed step
  std::vector<std::string> only;      // --only NAME,...
  std::vector<std::string> settings;  // --set ELEMENT.PARAM=VALUE, in order
  bool progressOnTerminal = false;    // `err` is a terminal
  bool progress = true;               // progress on `err` for a long run
  std::istream* input = nullptr;      // what "-" reads; nullptr: std::cin
  // A parameter study (host/cli/sweep_command.h): --sweep ELEMENT.PARAM=VALUES
  // in order; --jobs N (0: the machine's cores); --point K (0: every point).
  std::vector<std::string> sweeps;
  long long jobs = 0;
  long long point = 0;
  bool indexByCaller = false;  // a point run by --jobs, whose caller writes the index
  // What a point's own process is given besides --point and NETLIST: the
  // options of this command line as given, and the program (empty: this one).
  std::vector<std::string> pointOptions;
  std::filesystem::path program;
};

// What simulate's exit statuses mean.
const std::vector<ExitStatus>& SimulateExitStatuses();

// The CSV on `out` or in its file, streamed as the run goes; a file is put
// in place only once the whole run has succeeded, and a failed run leaves
// whatever the path named as it was. Messages, progress and the call log on
// `err`. An exit status of SimulateExitStatuses().
int SimulateCommand(const SimulateRequest& request, std::ostream& out, std::ostream& err);

}  // namespace rg::host
