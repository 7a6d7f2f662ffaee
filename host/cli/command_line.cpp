/*
 * Turns the program's arguments into one command's run and its exit status. Every row of
 * Commands() becomes a CLI11 subcommand, and the function its definition gives back is kept beside
 * it until parsing has shown which one was named. An unknown command word is caught before CLI11
 * parses, and wrong usage ends in a message on the error stream with kExitUsage.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <utility>

#include "cli/exit_status.h"
#include "command_table.h"
#include "kit/text.h"
#include "usage.h"

namespace rg::host {
namespace {

// How the program names itself, in --help too, wherever it was started from.
constexpr const char* kProgramName = "rotational_host";

// The first word that is not an option: the command's name, when there is
// one. The program's own options take no values.
std::string CommandWord(const std::vector<std::string>& arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    // An empty argument ends the search as well and comes back looking like no word at all, so it
    // is left to the parser. Testing for it first also keeps [0] within the string.
    if (arguments[i].empty() || arguments[i][0] != '-') return arguments[i];
  }
  return {};
}

int Usage(std::ostream& err, const std::string& command, const std::string& problem) {
  // With command "check" the hint names "rotational_host check --help"; with none it names
  // "rotational_host --help".
  const std::string program = command.empty() ? std::string(kProgramName) : kProgramName + (" " + command);
  err << (command.empty() ? kProgramName : command) << ": " << Escaped(problem) << "\nRun \"" << program
      << " --help\" for the usage.\n";
  return kExitUsage;
}

std::string CommandList(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The first name gets no separator, even when it is also the last: "a", "a and b", "a, b and
    // c".
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  }
  return text;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  CLI::App app{
      "Reference host for rotational model modules: checks a module, or simulates a rotational network with "
      "modules in it.",
      kProgramName};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string(kProgramName) + " " + RG_VERSION, "Print the version and exit");
  // Paths such as /work/x.dll are arguments, not Windows-style options, also
  // when the program runs under Wine.
  app.allow_windows_style_options(false);
  app.footer("Run \"" + std::string(kProgramName) + " COMMAND --help\" for a command's options and exit statuses. " +
             DescribeExitStatuses({{kExitUsage, "the command line is wrong, for every command"}}));

  std::vector<std::pair<CLI::App*, CommandRun>> runs;
  std::vector<std::string> offered;
  for (const Command& row : Commands()) {
    CLI::App* command = app.add_subcommand(row.name, row.summary);
    if (row.hidden) {
      command->group("");
    } else {
      // Hidden commands still go into runs, so their names are known and parse, but no suggestion
      // or list shows them.
      offered.emplace_back(row.name);
    }
    runs.emplace_back(command, row.define(*command));
  }

  const std::string word = CommandWord(arguments);
  const bool known = std::any_of(runs.begin(), runs.end(),
                                 [&](const auto& run) { return run.first->get_name() == word; });
  // This comes before parsing, so a misspelt command is reported even when --help stands beside
  // it.
  if (!word.empty() && !known) {
    const std::string nearest = NearestWord(word, offered);
    return Usage(err, "",
                 "unknown subcommand " + Quote(word) +
                     (nearest.empty() ? "; the subcommands are " + CommandList(offered)
                                      : "; did you mean " + Quote(nearest) + "?"));
  }

  // These pointers borrow from arguments, which must stay unchanged until parse returns.
  std::vector<const char*> argv;
  argv.reserve(arguments.size());
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& error) {
    // --help and --version end here too, with status 0.
    if (error.get_exit_code() == 0) return app.exit(error, out, err);
    return Usage(err, word, error.what());
  } catch (const UsageError& error) {
    return Usage(err, word, error.what());
  }
  // The run stays outside the try block, so an exception from a command is not reported as wrong
  // usage.
  for (const auto& [command, run] : runs) {
    if (command->parsed()) return run(out, err);
  }
  return Usage(err, "", "no subcommand; the subcommands are " + CommandList(offered));
}

}  // namespace rg::host
