// check MODULE: the command behind the command line, writing to the streams
// it is given, so that tests run it as the program does.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/exit_status.h"

namespace rg::host {

struct CheckRequest {
  // A path, or a bare name looked for as a netlist's module line looks for
  // it (here from the current folder); UTF-8.
  std::string module;
  bool logCalls = false;
  bool verbose = false;     // NOTEs in full
  std::string junitPath;    // empty: no JUnit XML
  double timeLimit = 5.0;   // seconds a call may take
  std::string hostProgram;  // Windows: this program, started again per group
  // --answer N=TEXT, in order: requests 1-3 of every instance answered with
  // TEXT; the last for the same N counts.
  std::vector<std::string> answers;
};

// What check's exit statuses mean.
const std::vector<ExitStatus>& CheckExitStatuses();

// The report on `out`, the call log (with `logCalls`) on `err`; an exit
// status of CheckExitStatuses().
int CheckCommand(const CheckRequest& request, std::ostream& out, std::ostream& err);

}  // namespace rg::host
