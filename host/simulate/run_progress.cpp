#include "run_progress.h"

#include <cstdio>
#include <ostream>

namespace rg::host {
namespace {

// Runs longer than this report their progress.
constexpr std::chrono::milliseconds kQuietTime{1000};
constexpr std::chrono::milliseconds kProgressInterval{500};

}  // namespace

RunProgress::RunProgress(const SimulationOptions& options, double stop)
    : options_(options), stop_(stop), started_(std::chrono::steady_clock::now()) {}

void RunProgress::Show(double time, bool last) {
  if (options_.progress == nullptr) return;
  const auto now = std::chrono::steady_clock::now();
  if (!last && (now - started_ < kQuietTime || now - lastShown_ < kProgressInterval)) return;
  if (last && !shown_) return;
  lastShown_ = now;
  shown_ = true;
  char text[96];
  // Both times stay within the run, so the line fits; a cut one would do no harm.
  (void)std::snprintf(text, sizeof text, "simulate: t = %.6g s of %.6g s (%.0f%%)", time, stop_, 100.0 * time / stop_);
  if (options_.progressOnTerminal) {
    *options_.progress << '\r' << text << (last ? "\n" : "") << std::flush;
  } else if (!last) {
    *options_.progress << text << '\n' << std::flush;
  }
}

}  // namespace rg::host
