/*
 * Holds the one table from which the command line registers its subcommands, in row order. Each
 * row ties a name to the function that defines its options; the hidden row needs no summary.
 */
#include "command_table.h"

#include "check/checker.h"

namespace rg::host {

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"check",
       "Load MODULE as a host does, check it call by call and report PASS or FAIL for each rule of the interface "
       "and NOTE for each choice it leaves to the module's author.",
       false, &DefineCheck},
      {"simulate",
       "Simulate the rotational network in NETLIST and write a CSV of time, node velocities and module outputs.", false,
       &DefineSimulate},
      {kCheckGroupCommand, "", true, &DefineCheckGroup},
  };
  return commands;
}

}  // namespace rg::host
