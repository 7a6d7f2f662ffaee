// --plot FILE: the simulated series drawn by gnuplot, node velocities in the
// upper panel and module outputs in the lower one, in the format the file's
// extension names (.png, .svg, .pdf). The rows go to gnuplot as the run
// makes them, and the picture reaches FILE by the rules of OutputFile.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kit/output_file.h"
#include "kit/process.h"
#include "simulate/simulation.h"

namespace rg::host {

enum class PlotFormat { kPng, kSvg, kPdf };

// What keeps `path` from being drawn into ("" when nothing does): an
// extension other than .png, .svg or .pdf, or a control character, which
// gnuplot cannot be given. `format` gets the extension's format.
std::string PlotPathProblem(const std::filesystem::path& path, PlotFormat& format);

class PlotWriter final : public RowSink {
 public:
  PlotWriter(std::filesystem::path gnuplot, OutputFile& output, PlotFormat format, std::string title);

  void Begin(const std::vector<std::string>& columns) override;
  // Never throws: a plot that fails does not stop the run or its CSV.
  void Row(const std::vector<double>& values) override;
  // Ends the data, waits for gnuplot to draw and puts the picture in place.
  // False, with `error` saying why, when any of it failed.
  bool Finish(std::string& error);

 private:
  void Send();
  void Failed(const std::string& why);

  std::filesystem::path gnuplot_;
  OutputFile& output_;
  PlotFormat format_;
  std::string title_;
  std::optional<OutputFile> scratch_;  // what gnuplot writes when the target is a device
  std::filesystem::path drawn_;        // the file gnuplot is told to write
  Process gnuplotProcess_;
  std::string buffer_;
  std::size_t columns_ = 0;
  std::size_t velocityColumns_ = 0;
  bool started_ = false;
  std::string error_;
};

enum class PlotOutcome { kDrawn, kNoGnuplot, kFailed };

// Draws a result held whole; the same rules for `file`. On kFailed `error`
// says why.
PlotOutcome DrawPlot(const SimulationResult& result, const std::filesystem::path& file, const std::string& title,
                     std::string& error);

}  // namespace rg::host
