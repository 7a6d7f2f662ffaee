// --plot FILE.png: the simulated series drawn by gnuplot, node velocities in
// the upper panel and module outputs in the lower one.
#pragma once

#include <filesystem>
#include <string>

#include "host/simulation.h"

namespace rg::host {

enum class PlotOutcome { kDrawn, kNoGnuplot, kFailed };

// Draws `result`, whose columns 1 .. velocityColumns are node velocities and
// the rest module outputs, into `png`. On kFailed `error` says why.
PlotOutcome DrawPlot(const SimulationResult& result, std::size_t velocityColumns, const std::filesystem::path& png,
                     const std::string& title, std::string& error);

}  // namespace rg::host
