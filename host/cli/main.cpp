// rotational_host: the reference host of the rotational module interface.
//
//   rotational_host check MODULE [--log-calls] [--verbose] [--junit FILE] [--time-limit SECONDS]
//                         [--answer N=TEXT]
//       check a module call by call; exit 0 when no contract check fails,
//       1 when one does, 2 when the module cannot be loaded
//   rotational_host simulate NETLIST [-o FILE.csv] [--plot FILE.png|.svg|.pdf] [--every K]
//                            [--method euler|bdf2] [--only NAME,...] [--set ELEMENT.PARAM=VALUE]
//                            [--log-calls]
//       simulate a rotational network; the CSV goes to FILE.csv or stdout
//   rotational_host --version
//       print the program's version, which is the project's
//
// Exit status: 0 on success; 1 when a check fails, or the netlist, a module
// or the simulation fails (one message on stderr naming file, line and
// cause, and no CSV file put in place); 2 when the simulation succeeded but the plot
// could not be drawn; CLI11's own codes for a malformed command line.
// --log-calls writes to stderr.
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>

#include "cli/commands.h"
#include "kit/output_file.h"

namespace {

int Run(int argc, char** argv) {
  CLI::App app{
      "Reference host for rotational model modules: checks a module, or simulates a rotational network "
      "with modules in it."};
  app.require_subcommand(1);
  app.set_version_flag("--version", "rotational_host " RG_VERSION, "Print the version and exit");
  // Paths such as /work/x.dll are arguments, not Windows-style options, also
  // when the program runs under Wine.
  app.allow_windows_style_options(false);

  rg::host::CheckRequest checkRequest;
  CLI::App* check = app.add_subcommand(
      "check",
      "Load MODULE as a host does, check it call by call and report PASS or FAIL for each rule of the "
      "interface and NOTE for each choice it leaves to the module's author.");
  check->add_option("MODULE", checkRequest.module, "Path of the module library (.so or .dll)")->required();
  check->add_flag("--log-calls", checkRequest.logCalls,
                  "Print every entry-point call and callback with arguments and result (stderr)");
  check->add_flag("--verbose", checkRequest.verbose, "Show each NOTE in full, not in a few words");
  check->add_option("--junit", checkRequest.junitPath, "Also write the report as JUnit XML to this file");
  check
      ->add_option("--time-limit", checkRequest.timeLimit,
                   "Seconds a module call may run before its group is stopped as hanging (default 5)")
      ->check(CLI::PositiveNumber);
  check
      ->add_option("--answer", checkRequest.answers,
                   "N=TEXT: answer request N (1, 2 or 3) of every instance with TEXT, NUL-terminated, where it fits; "
                   "without it the request fails; repeatable")
      ->check(
          [](const std::string& value) {
            return value.size() >= 2 && value[0] >= '1' && value[0] <= '3' && value[1] == '='
                       ? std::string()
                       : std::string("is not N=TEXT with N 1, 2 or 3");
          },
          "N=TEXT")
      ->allow_extra_args(false);
  // A check starts this program again for each group on Windows.
  check->add_option("--child-group", checkRequest.childGroup)->group("");
  check->add_option("--child-facts", checkRequest.childFacts)->group("");
  check->footer("Exit status 0: no contract check failed; 1: one did; 2: the module cannot be loaded.");

  rg::host::SimulateRequest request;
  CLI::App* simulate = app.add_subcommand(
      "simulate",
      "Simulate the rotational network in NETLIST and write a CSV of time, node velocities and module "
      "outputs.");
  simulate->add_option("NETLIST", request.netlist, "Path of the netlist; - reads it from standard input")->required();
  simulate->add_option("-o,--output", request.csvPath,
                       "Write the CSV to this file (put in place only when the run succeeds) instead of stdout; - is "
                       "stdout");
  simulate->add_option("--plot", request.plotPath,
                       "Also draw the series into this file with gnuplot, in the format its extension names (.png, "
                       ".svg, .pdf)");
  simulate
      ->add_option("--method", request.method,
                   "euler: backward Euler, first order (the default); bdf2: second order, no ringing after a "
                   "step either")
      ->check(CLI::IsMember({"euler", "bdf2"}));
  simulate->add_option("--every", request.every, "Write every K-th sample only (and the last)")
      ->check(CLI::PositiveNumber);
  simulate
      ->add_option("--only", request.only,
                   "Write only these columns after time: node names and INSTANCE.OUTPUT, separated by commas")
      ->delimiter(',')
      ->allow_extra_args(false);
  simulate
      ->add_option("--set", request.settings,
                   "ELEMENT.PARAM=VALUE: use VALUE for a parameter of the netlist (tran.step, tran.stop too); "
                   "repeatable")
      ->allow_extra_args(false);
  simulate->add_flag("--log-calls", request.logCalls,
                     "Print every entry-point call and callback with arguments and result (stderr)");
  simulate->footer(
      "The netlist format is described in the user's guide, user-guide.md in the package's documents. Exit "
      "status 1: bad input or a failed run, no CSV file put in place; 2: CSV written, plot not drawn.");

  CLI11_PARSE(app, argc, argv);

  if (check->parsed()) {
    checkRequest.hostProgram = rg::host::ProgramPath();
    return rg::host::CheckCommand(checkRequest, std::cout, std::cerr);
  }
  if (simulate->parsed()) {
    request.progressOnTerminal = rg::host::StandardErrorIsTerminal();
    return rg::host::SimulateCommand(request, std::cout, std::cerr);
  }
  return rg::host::kExitFailed;
}

}  // namespace

// Whatever fails outside the commands' own reports (a command line that
// cannot be set up, memory running out, a file system error) ends the
// program with one message and the failure status, never with an uncaught
// exception.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "rotational_host: " << error.what() << '\n';
  } catch (...) {
    std::cerr << "rotational_host: stopped by an unexpected error\n";
  }
  return rg::host::kExitFailed;
}
