/*
 * Runs the check and simulate commands and turns their outcome into an exit status. Results go to
 * `out` or to a named file, while messages and the call log go to `err`. Simulating is compiled in
 * only with RG_HOST_SIMULATE, and it finishes the run before it writes the CSV, then draws the
 * plot last.
 */
#include "host/commands.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/call_log.h"
#include "host/checker.h"
#if RG_HOST_SIMULATE
#include "host/netlist.h"
#include "host/plot.h"
#include "host/simulation.h"
#endif

#if defined(_WIN32)
#include <windows.h>
#endif

namespace rg::host {

std::string ProgramPath() {
#if defined(_WIN32)
  char path[MAX_PATH * 2];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  // A length equal to the buffer size means the path was cut off. An empty string is returned
  // then, as on failure, and not a path that names something else.
  return length == 0 || length >= sizeof path ? std::string() : std::string(path, length);
#else
  return {};
#endif
}

int CheckCommand(const CheckRequest& request, std::ostream& out, std::ostream& err) {
  // A request with a childGroup ends here: RunCheckGroup's result is the exit status, and no JUnit
  // file is written.
  if (!request.childGroup.empty()) {
    return RunCheckGroup(request.module, request.childGroup, request.childFacts, request.logCalls);
  }
  CallLog log(request.logCalls ? &err : nullptr);
  CheckOptions options;
  options.timeLimit = request.timeLimit;
  options.hostProgram = request.hostProgram;
  options.log = request.logCalls ? &log : nullptr;
  const CheckReport report = CheckModule(request.module, out, options);
  int status = !report.loaded ? kExitNotLoaded : report.passed() ? kExitOk : kExitFailed;
  if (!request.junitPath.empty()) {
    const std::string error = WriteJunit(report, request.module, request.junitPath);
    if (!error.empty()) {
      err << "check: --junit: " << error << '\n';
      // A report that cannot be written spoils a success, but does not hide a worse status already
      // found.
      if (status == kExitOk) status = kExitFailed;
    }
  }
  return status;
}

#if RG_HOST_SIMULATE
int SimulateCommand(const SimulateRequest& request, std::ostream& out, std::ostream& err) {
  CallLog log(request.logCalls ? &err : nullptr);
  SimulationResult result;
  // Kept outside the try block because the plot needs it after `netlist` has gone out of scope.
  std::size_t velocityColumns = 0;
  try {
    const Netlist netlist = ReadNetlistFile(request.netlist);
    velocityColumns = netlist.nodes.size();
    SimulationOptions options;
    options.log = request.logCalls ? &log : nullptr;
    options.messages = &err;
    options.progress = &err;
    result = Simulate(netlist, options);
  } catch (const InputError& error) {
    err << error.what() << '\n';
    return kExitFailed;
  }

  std::ostringstream csv;
  result.WriteCsv(csv);
  if (request.csvPath.empty()) {
    // Flushed before the stream is tested, so that a write error still sitting in the buffer is
    // noticed.
    out << csv.str() << std::flush;
    if (!out) {
      err << "simulate: the CSV could not be written to standard output\n";
      return kExitFailed;
    }
  } else {
    // Opened after the simulation has succeeded, so a netlist refused with InputError leaves an
    // existing file untouched.
    std::ofstream file(request.csvPath, std::ios::binary | std::ios::trunc);
    file << csv.str();
    // Closing flushes the last bytes and sets the fail state if that goes wrong, so it must come
    // before the test.
    file.close();
    if (!file) {
      // What a failed write left behind is not the result.
      std::error_code ignored;
      std::filesystem::remove(request.csvPath, ignored);
      err << request.csvPath << ": cannot be written\n";
      return kExitFailed;
    }
  }

  if (request.plotPath.empty()) return kExitOk;
  std::string error;
  switch (DrawPlot(result, velocityColumns, request.plotPath, request.netlist, error)) {
    case PlotOutcome::kDrawn: return kExitOk;
    case PlotOutcome::kNoGnuplot:
      err << "simulate: --plot: gnuplot is not installed (not found on PATH), so " << request.plotPath
          << " was not drawn; the CSV is complete\n";
      return kExitPlotNotDrawn;
    case PlotOutcome::kFailed:
      err << "simulate: --plot: " << error << ", so " << request.plotPath << " was not drawn; the CSV is complete\n";
      return kExitPlotNotDrawn;
  }
  // Reached only if DrawPlot returns a value outside the cases above.
  return kExitPlotNotDrawn;
}
#endif

}  // namespace rg::host
