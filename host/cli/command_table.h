// The program's commands, one row each (as a command table lists them): a
// name, a summary for --help, and the function that defines the command's
// options beside its code and gives back what runs it.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <ostream>
#include <vector>

namespace rg::host {

// Runs a command once its options are read: its exit status.
using CommandRun = std::function<int(std::ostream& out, std::ostream& err)>;

struct Command {
  const char* name;
  const char* summary;
  // Not a command for users: kept out of --help and of suggestions.
  bool hidden;
  CommandRun (*define)(CLI::App& command);
};

const std::vector<Command>& Commands();

// Each command's definition, in the file of its code.
CommandRun DefineCheck(CLI::App& command);
CommandRun DefineSimulate(CLI::App& command);
CommandRun DefineCheckGroup(CLI::App& command);

}  // namespace rg::host
