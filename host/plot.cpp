#include "host/plot.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "host/platform_paths.h"

namespace rg::host {
namespace {

constexpr const char* kHexDigits = "0123456789abcdef";

bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

// Text for a label or a column head: a line break would end the string it
// stands in, or the data block it heads, and let the rest be read as
// commands, so every control character is shown as \xNN instead.
std::string PlotText(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    if (IsControl(c)) {
      const auto byte = static_cast<unsigned char>(c);
      shown += "\\x";
      shown += kHexDigits[byte >> 4];
      shown += kHexDigits[byte & 0x0f];
    } else {
      shown += c;
    }
  }
  return shown;
}

// A gnuplot string in single quotes, where a quote is written twice and
// nothing else is special (in double quotes a backquote would run a shell
// command). It must hold no line break, which ends it.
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
  // The file name cannot be shown some other way, as a title can.
  const std::string output = png.string();
  if (std::any_of(output.begin(), output.end(), IsControl)) {
    error = "the path holds a line break or another control character, which gnuplot cannot be given";
    return PlotOutcome::kFailed;
  }
  const auto gnuplot = FindProgram("gnuplot");
  if (!gnuplot) return PlotOutcome::kNoGnuplot;

  const std::size_t columns = result.columns.size();
  std::ostringstream script;
  script << "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) "
            "{ set terminal pngcairo size 960,720 noenhanced } else { set terminal png size 960,720 }\n"
         << "set output " << GnuplotString(output) << "\n"
         << "set datafile separator ','\n"
         << "set key autotitle columnhead noenhanced\n"
         << "set grid\n"
         << "set xlabel 't [s]'\n"
         << "$data << EOD\n";
  std::vector<std::string> heads;
  heads.reserve(columns);
  for (const std::string& column : result.columns) heads.push_back(PlotText(column));
  WriteCsvHeader(script, heads);
  result.WriteCsvRows(script);
  script << "EOD\n";
  const bool outputs = columns > velocityColumns + 1;
  if (outputs) script << "set multiplot layout 2,1 title " << GnuplotString(PlotText(title)) << " noenhanced\n";
  else script << "set title " << GnuplotString(PlotText(title)) << " noenhanced\n";
  if (velocityColumns > 0) {
    script << "set ylabel 'velocity [rad/s]'\n"
           << "plot for [i=2:" << velocityColumns + 1 << "] $data using 1:i with lines lw 2\n";
  }
  if (outputs) {
    script << "set ylabel 'module outputs'\n"
           << "plot for [i=" << velocityColumns + 2 << ":" << columns << "] $data using 1:i with lines lw 2\n"
           << "unset multiplot\n";
  }

  ProgramPipe pipe;
  if (!pipe.Open(*gnuplot, {}, error)) return PlotOutcome::kFailed;
  const bool written = pipe.Write(script.str());
  const int status = pipe.Close();
  if (!written || status != 0) {
    error = gnuplot->string() + " failed (exit status " + std::to_string(status) + ")";
    return PlotOutcome::kFailed;
  }
  return PlotOutcome::kDrawn;
}

}  // namespace rg::host
