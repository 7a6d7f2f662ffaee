#include "host/commands.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/call_log.h"
#include "host/checker.h"
#include "host/netlist.h"
#include "host/plot.h"
#include "host/simulation.h"

namespace rg::host {

int CheckCommand(const std::string& module, bool logCalls, std::ostream& out, std::ostream& err) {
  CallLog log(logCalls ? &err : nullptr);
  const CheckReport report = CheckModule(module, out, logCalls ? &log : nullptr);
  return report.passed() ? kExitOk : kExitFailed;
}

int SimulateCommand(const SimulateRequest& request, std::ostream& out, std::ostream& err) {
  CallLog log(request.logCalls ? &err : nullptr);
  SimulationResult result;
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
    out << csv.str() << std::flush;
    if (!out) {
      err << "simulate: the CSV could not be written to standard output\n";
      return kExitFailed;
    }
  } else {
    std::ofstream file(request.csvPath, std::ios::binary | std::ios::trunc);
    file << csv.str();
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
  return kExitPlotNotDrawn;
}

}  // namespace rg::host
