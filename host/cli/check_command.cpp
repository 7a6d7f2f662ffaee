// check: its options and its run.
#include "cli/check_command.h"

#include <memory>
#include <optional>

#include "check/checker.h"
#include "check/junit.h"
#include "command_table.h"
#include "kit/call_log.h"
#include "kit/output_file.h"
#include "kit/platform_paths.h"
#include "kit/text.h"
#include "usage.h"

namespace rg::host {
namespace {

// Beyond a day a call is not slow but stopped; a longer limit would only
// overflow the clock.
constexpr double kLongestTimeLimit = 86400.0;

}  // namespace

const std::vector<ExitStatus>& CheckExitStatuses() {
  static const std::vector<ExitStatus> statuses = {
      {kExitOk, "no contract check failed"},
      {kExitFailed, "one did, or the JUnit file could not be written"},
      {kExitNotLoaded, "the module cannot be loaded"},
      {kExitUsage, "the command line is wrong"},
  };
  return statuses;
}

int CheckCommand(const CheckRequest& request, std::ostream& out, std::ostream& err) {
  // The JUnit file's path is refused before the run, and the file is
  // written whole or not at all, as simulate's output is.
  std::optional<OutputFile> junit;
  try {
    if (!request.junitPath.empty()) junit.emplace(PathFromUtf8(request.junitPath), "--junit");
  } catch (const OutputError& error) {
    err << "check: " << Escaped(error.what()) << '\n';
    return kExitFailed;
  }
  std::vector<std::string> tried;
  // A module that is nowhere is checked as written, so that the report says
  // why it cannot be loaded.
  const std::filesystem::path module =
      FindModuleLibrary(request.module, ".", tried).value_or(PathFromUtf8(request.module));
  CallLog log(request.logCalls ? &err : nullptr);
  CheckOptions options;
  options.timeLimit = request.timeLimit;
  options.verbose = request.verbose;
  options.hostProgram = request.hostProgram;
  options.log = request.logCalls ? &log : nullptr;
  options.answers = ReadAnswerWords(request.answers);
  const CheckReport report = CheckModule(module, out, options);
  int status = !report.loaded ? kExitNotLoaded : report.passed() ? kExitOk : kExitFailed;
  if (junit) {
    try {
      const std::unique_ptr<ByteWriter> writer = junit->OpenWriter();
      if (!writer->Write(JunitXml(report, Utf8FromPath(module))) || !writer->Finish()) {
        throw OutputError(junit->Prefix() + "cannot be written (" + writer->Failure() + ")");
      }
      junit->Commit();
    } catch (const OutputError& error) {
      err << "check: " << Escaped(error.what()) << '\n';
      if (status == kExitOk) status = kExitFailed;
    }
  }
  return status;
}

CommandRun DefineCheck(CLI::App& command) {
  auto request = std::make_shared<CheckRequest>();
  command
      .add_option("MODULE", request->module,
                  "Path of the module library (.so or .dll), or its bare name, looked for in the current folder, "
                  "beside this program and (Linux) in the lib/ folder beside its bin/, with or without the suffix")
      ->required();
  command.add_flag("--log-calls", request->logCalls,
                   "Print every entry-point call and callback with arguments and result (stderr)");
  command.add_flag("--verbose", request->verbose, "Show each NOTE in full, not in a few words");
  command.add_option("--junit", request->junitPath, "Also write the report as JUnit XML to this file");
  command
      .add_option("--time-limit", request->timeLimit,
                  "Seconds a module call may run before its group is stopped as hanging (default 5, at most a day)")
      ->check(SecondsUpTo("--time-limit", kLongestTimeLimit));
  command
      .add_option("--answer", request->answers,
                  "N=TEXT: answer request N (1, 2 or 3) of every instance with TEXT, NUL-terminated, where it fits; "
                  "without it the request fails; repeatable")
      ->check([](const std::string& word) { return AnswerWordProblem(word); }, "N=TEXT")
      ->allow_extra_args(false);
  command.footer(DescribeExitStatuses(CheckExitStatuses()));
  return [request](std::ostream& out, std::ostream& err) {
    // A check starts this program again for each group on Windows.
    request->hostProgram = Utf8FromPath(ProgramPath());
    return CheckCommand(*request, out, err);
  };
}

}  // namespace rg::host
