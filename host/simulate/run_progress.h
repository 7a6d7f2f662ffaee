// Progress of a run longer than a second, with the simulated time: a
// terminal redraws one line in place, a file or a pipe gets one line a
// report.
#pragma once

#include <chrono>

#include "simulate/simulation.h"

namespace rg::host {

class RunProgress {
 public:
  // The run starts now and ends at `stop` seconds of simulated time.
  RunProgress(const SimulationOptions& options, double stop);

  // After each sample; shows one now and then.
  void Report(double time) { Show(time, false); }
  // After the last; ends a line drawn in place.
  void Finish(double time) { Show(time, true); }

 private:
  void Show(double time, bool last);

  const SimulationOptions& options_;
  double stop_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point lastShown_;
  bool shown_ = false;
};

}  // namespace rg::host
