// check-group: the check's child on Windows, one group of checks in a
// process of its own. Its words are the check's protocol (RunCheckGroup),
// handed over unread.
#include "check/checker.h"
#include "command_table.h"

namespace rg::host {

CommandRun DefineCheckGroup(CLI::App& command) {
  command.prefix_command();
  return [&command](std::ostream&, std::ostream&) { return RunCheckGroup(command.remaining()); };
}

}  // namespace rg::host
