#include "host/plot.h"

#include <sstream>

#include "host/platform_paths.h"

namespace rg::host {
namespace {

// A gnuplot string in single quotes, where a quote is written twice.
std::string GnuplotString(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

}  // namespace

PlotOutcome DrawPlot(const SimulationResult& result, std::size_t velocityColumns, const std::filesystem::path& png,
                     const std::string& title, std::string& error) {
  const auto gnuplot = FindProgram("gnuplot");
  if (!gnuplot) return PlotOutcome::kNoGnuplot;

  const std::size_t columns = result.columns.size();
  std::ostringstream script;
  script << "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) "
            "{ set terminal pngcairo size 960,720 noenhanced } else { set terminal png size 960,720 }\n"
         << "set output " << GnuplotString(png.string()) << "\n"
         << "set datafile separator ','\n"
         << "set key autotitle columnhead noenhanced\n"
         << "set grid\n"
         << "set xlabel 't [s]'\n"
         << "$data << EOD\n";
  result.WriteCsv(script);
  script << "EOD\n";
  const bool outputs = columns > velocityColumns + 1;
  if (outputs) script << "set multiplot layout 2,1 title " << GnuplotString(title) << " noenhanced\n";
  else script << "set title " << GnuplotString(title) << " noenhanced\n";
  if (velocityColumns > 0) {
    script << "set ylabel 'velocity [rad/s]'\n"
           << "plot for [i=2:" << velocityColumns + 1 << "] $data using 1:i with lines lw 2\n";
  }
  if (outputs) {
    script << "set ylabel 'module outputs'\n"
           << "plot for [i=" << velocityColumns + 2 << ":" << columns << "] $data using 1:i with lines lw 2\n"
           << "unset multiplot\n";
  }

  std::FILE* pipe = PipeOpen(ShellQuote(gnuplot->string()));
  if (pipe == nullptr) {
    error = "could not start " + gnuplot->string();
    return PlotOutcome::kFailed;
  }
  const std::string text = script.str();
  const bool written = std::fwrite(text.data(), 1, text.size(), pipe) == text.size();
  const int status = PipeClose(pipe);
  if (!written || status != 0) {
    error = gnuplot->string() + " failed (exit status " + std::to_string(status) + ")";
    return PlotOutcome::kFailed;
  }
  return PlotOutcome::kDrawn;
}

}  // namespace rg::host
