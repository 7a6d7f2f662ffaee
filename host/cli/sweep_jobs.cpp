#include "sweep_jobs.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cli/sweep_folder.h"
#include "kit/output_file.h"
#include "kit/platform_paths.h"
#include "kit/process.h"
#include "kit/text.h"

namespace rg::host {
namespace {

// How often the points running are looked at while none has ended: far
// shorter than any point's run.
constexpr std::chrono::milliseconds kPollInterval{2};

std::size_t JobCount(const SimulateRequest& request, std::size_t points) {
  std::size_t jobs = request.jobs > 0 ? static_cast<std::size_t>(request.jobs) : std::thread::hardware_concurrency();
  if (jobs == 0) jobs = 1;
  return jobs < points ? jobs : points;
}

struct RunningPoint {
  std::size_t point = 0;
  std::unique_ptr<Process> process;
};

}  // namespace

std::vector<std::size_t> RunPointProcesses(const SimulateRequest& request, const std::filesystem::path& folder,
                                           std::size_t points, const std::optional<std::string>& standardInput,
                                           std::ostream& err) {
  const std::filesystem::path program = request.program.empty() ? ProgramPath() : request.program;
  const std::size_t jobs = JobCount(request, points);
  std::vector<std::size_t> failed;
  // `recorded`: the point's process has said why itself (exit status 1 and
  // its record there); any other end leaves it to this one.
  const auto fail = [&](std::size_t point, const std::string& message, bool recorded) {
    failed.push_back(point);
    try {
      std::error_code error;
      if (!recorded || !std::filesystem::exists(PointFailurePath(folder, point), error)) {
        RecordPointFailure(folder, point, message);
      }
    } catch (const OutputError& error) {
      err << "simulate: point " << point << ": " << Escaped(error.what()) << '\n';
    }
  };

  std::vector<RunningPoint> running;
  std::size_t next = 1;
  while (next <= points || !running.empty()) {
    while (running.size() < jobs && next <= points) {
      const std::size_t point = next++;
      ProcessStart start;
      start.program = program;
      start.arguments = {"simulate"};
      start.arguments.insert(start.arguments.end(), request.pointOptions.begin(), request.pointOptions.end());
      start.arguments.push_back("--" + std::string(kPointName) + "=" + std::to_string(point));
      start.arguments.push_back("--" + std::string(kIndexByCallerName));
      start.arguments.push_back("--");
      start.arguments.push_back(request.netlist);
      start.input = standardInput ? ProcessStream::kPipe : ProcessStream::kNowhere;
      start.output = ProcessStream::kNowhere;
      auto process = std::make_unique<Process>();
      std::string error;
      if (!process->Start(start, error)) {
        err << "simulate: point " << point << ": its process could not be started: " << error << '\n';
        fail(point, "its process could not be started: " + error, false);
        continue;
      }
      if (standardInput) {
        // A point that stops reading has failed and says so itself.
        (void)process->Write(*standardInput);
        process->CloseInput();
      }
      running.push_back({point, std::move(process)});
    }
    bool ended = false;
    for (auto it = running.begin(); it != running.end();) {
      if (!it->process->WaitFor(std::chrono::milliseconds(0))) {
        ++it;
        continue;
      }
      const int status = it->process->Wait();
      std::error_code error;
      if (status != kExitOk) {
        fail(it->point, "its process ended with exit status " + std::to_string(status), status == kExitFailed);
      } else if (!std::filesystem::exists(PointCsvPath(folder, it->point), error)) {
        // A module may end the process itself, and with status 0.
        fail(it->point, "its process ended with exit status 0 before its CSV was written", false);
      }
      it = running.erase(it);
      ended = true;
    }
    if (!ended && !running.empty()) std::this_thread::sleep_for(kPollInterval);
  }
  return failed;
}

}  // namespace rg::host
