// The program's command line: its own options (--help, --version), one
// subcommand per row of the command table, and what a wrong command line
// gets: one message saying what is wrong and the exit status kExitUsage,
// the same for every command.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace rg::host {

// Runs the command `arguments` name (UTF-8, the program's own name first, as
// in argv), writing to `out` and `err`; its exit status.
int RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace rg::host
