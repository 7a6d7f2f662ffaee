// rotational_host: the reference host of the rotational module interface.
//
//   rotational_host check MODULE            check a module call by call
//   rotational_host simulate NETLIST        simulate a rotational network
//
// Exit status: 0 on success, 1 when a check fails or the input is bad, and
// CLI11's own codes for a malformed command line.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <string>

#include "host/call_log.h"
#include "host/checker.h"

namespace {

int RunCheck(const std::string& module, bool logCalls) {
  rg::host::CallLog log(logCalls ? &std::cerr : nullptr);
  const rg::host::CheckReport report = rg::host::CheckModule(module, std::cout, logCalls ? &log : nullptr);
  return report.passed() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Reference host for rotational model modules: checks a module, or simulates a rotational network "
               "with modules in it."};
  app.require_subcommand(1);

  bool logCalls = false;
  std::string module;
  CLI::App* check = app.add_subcommand(
      "check", "Load MODULE as a host does, check it call by call and report PASS or FAIL for each check.");
  check->add_option("MODULE", module, "Path of the module library (.so or .dll)")->required();
  check->add_flag("--log-calls", logCalls, "Print every entry-point call and callback with arguments and result (stderr)");

  CLI11_PARSE(app, argc, argv);

  try {
    if (check->parsed()) return RunCheck(module, logCalls);
  } catch (const std::exception& error) {
    std::cerr << "rotational_host: " << error.what() << '\n';
    return 1;
  }
  return 1;
}
