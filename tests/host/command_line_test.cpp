// The command line as a user types it: a wrong one says what is wrong in
// one line and exits 64 for every command, a misspelled subcommand gets the
// nearest one suggested, a range reads as a rule, --help names the program
// by its name, the check's child protocol stays out of sight, and check
// finds a module by its bare name as a netlist's module line does.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/check_command.h"
#include "cli/exit_status.h"
#include "kit/platform_paths.h"

namespace rg::host {
namespace {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome RunProgram(std::vector<std::string> arguments) {
  // As a shell passes it: the program's full path first.
  arguments.insert(arguments.begin(), "/opt/rotational tools/bin/rotational_host");
  std::ostringstream out;
  std::ostringstream err;
  const int status = RunCommandLine(arguments, out, err);
  return {status, out.str(), err.str()};
}

TEST(CommandLine, AWrongCommandLineSaysWhatIsWrongAndExits64) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;  // the first line on stderr
  };
  const Case cases[] = {
      {{"simulat", "x.net"}, "rotational_host: unknown subcommand \"simulat\"; did you mean \"simulate\"?"},
      {{"chekc", "x.so"}, "rotational_host: unknown subcommand \"chekc\"; did you mean \"check\"?"},
      {{"--version", "smulate"}, "rotational_host: unknown subcommand \"smulate\"; did you mean \"simulate\"?"},
      {{"run", "x.net"}, "rotational_host: unknown subcommand \"run\"; the subcommands are check and simulate"},
      // The check's own child command is never offered.
      {{"check-grup"}, "rotational_host: unknown subcommand \"check-grup\"; the subcommands are check and simulate"},
      {{}, "rotational_host: A subcommand is required"},
      {{"simulate", "--every", "0", "x.net"}, "simulate: --every must be at least 1"},
      {{"simulate", "--every", "-3", "x.net"}, "simulate: --every must be at least 1"},
      {{"simulate", "--every", "2.5", "x.net"}, "simulate: --every takes a whole number, not \"2.5\""},
      {{"simulate", "--every", "99999999999999999999", "x.net"},
       "simulate: --every must be at most 9223372036854775807"},
      {{"simulate", "--method", "rk4", "x.net"}, "simulate: --method must be euler or bdf2, not \"rk4\""},
      {{"simulate", "--bogus", "x.net"}, "simulate: The following argument was not expected: --bogus"},
      {{"simulate"}, "simulate: NETLIST is required"},
      {{"check", "--time-limit", "0", "x.so"}, "check: --time-limit must be more than 0"},
      {{"check", "--time-limit", "nan", "x.so"}, "check: --time-limit takes a number of seconds, not \"nan\""},
      {{"check", "--time-limit", "1e400", "x.so"}, "check: --time-limit must be at most 86400"},
      {{"check", "--time-limit", "1e-400", "x.so"}, "check: --time-limit must be more than 0"},
      {{"check", "--time-limit", "-1e400", "x.so"}, "check: --time-limit must be more than 0"},
      {{"check", "a.so", "b.so"}, "check: The following argument was not expected: b.so"},
      {{"check"}, "check: MODULE is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome outcome = RunProgram(c.arguments);
    EXPECT_EQ(outcome.status, kExitUsage);
    EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n')), c.message) << outcome.err;
    EXPECT_NE(outcome.err.find("--help\" for the usage.\n"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "");
  }
}

TEST(CommandLine, HelpNamesTheProgramAndOffersTheUserCommandsOnly) {
  const Outcome help = RunProgram({"--help"});
  EXPECT_EQ(help.status, kExitOk);
  EXPECT_NE(help.out.find("Usage: rotational_host [OPTIONS] SUBCOMMAND"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("/opt/"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("  check "), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("  simulate "), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("check-group"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("Exit status 64: the command line is wrong"), std::string::npos) << help.out;

  for (const char* command : {"check", "simulate"}) {
    SCOPED_TRACE(command);
    const Outcome commandHelp = RunProgram({command, "--help"});
    EXPECT_EQ(commandHelp.status, kExitOk);
    EXPECT_NE(commandHelp.out.find(std::string("Usage: rotational_host ") + command), std::string::npos)
        << commandHelp.out;
    EXPECT_NE(commandHelp.out.find("Exit status 0: "), std::string::npos) << commandHelp.out;
    EXPECT_NE(commandHelp.out.find("; 64: the command line is wrong."), std::string::npos) << commandHelp.out;
  }
  const Outcome version = RunProgram({"--version"});
  EXPECT_EQ(version.status, kExitOk);
  EXPECT_EQ(version.out.rfind("rotational_host ", 0), 0u) << version.out;
}

// Runs check on `module` from `folder`, the current folder meanwhile.
int CheckFrom(const std::filesystem::path& folder, const std::string& module, std::string& report) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  CheckRequest request;
  request.module = module;
  request.timeLimit = 5.0;
#ifdef RG_HOST_PROGRAM
  request.hostProgram = RG_HOST_PROGRAM;
#endif
  std::ostringstream out;
  std::ostringstream err;
  const int status = CheckCommand(request, out, err);
  std::filesystem::current_path(before);
  report = out.str();
  return status;
}

TEST(CheckCommand, FindsABareModuleNameAsTheNetlistDoes) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("rg_bare_name_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  const std::string suffix = PathFromUtf8(RG_FAULTY_NONE).extension().string();
  std::filesystem::copy_file(PathFromUtf8(RG_FAULTY_NONE), folder / ("own_module" + suffix));
  const std::filesystem::path ground = std::filesystem::canonical(PathFromUtf8(RG_GROUND_MODULE));
  struct Case {
    std::string module;
    int status;
    std::string loaded;  // the path the load line names
  };
  const Case cases[] = {
      // In the current folder, with and without the suffix.
      {"own_module", kExitOk, Utf8FromPath(std::filesystem::path(".") / ("own_module" + suffix))},
      {"own_module" + suffix, kExitOk, Utf8FromPath(std::filesystem::path(".") / ("own_module" + suffix))},
      // Beside this program, where the build puts the modules.
      {"rotational_ground", kExitOk, Utf8FromPath(ground.parent_path() / ("rotational_ground" + suffix))},
      // Nowhere: checked as written, and said so.
      {"no_such_module", kExitNotLoaded, "no_such_module does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    std::string report;
    EXPECT_EQ(CheckFrom(folder, c.module, report), c.status) << report;
    EXPECT_EQ(report.rfind("PASS  load: " + c.loaded, 0) == 0 || report.rfind("FAIL  load: " + c.loaded, 0) == 0, true)
        << report;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace rg::host
