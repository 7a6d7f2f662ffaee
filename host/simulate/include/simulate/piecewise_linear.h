// A piecewise-linear waveform: corners (time, value) in increasing time,
// held at the first value before the first corner, straight between corners
// and held at the last value after the last.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <vector>

namespace rg::host {

struct Corner {
  double time;   // s
  double value;  // the source's unit (N·m or rad/s)
};

class PiecewiseLinear {
 public:
  PiecewiseLinear() = default;
  // `corners` hold at least one corner, their times increasing; the readers
  // (pwl_reader.h) refuse anything else, with the line at fault.
  explicit PiecewiseLinear(std::vector<Corner> corners) : corners_(std::move(corners)) {}

  // The value at `time`; 0 for a waveform without corners.
  double At(double time) const;

  std::span<const Corner> corners() const { return corners_; }

 private:
  std::vector<Corner> corners_;
};

// A pwl source's waveform and, for file=, the file it was read from, an
// input of the run.
struct PwlSource {
  PiecewiseLinear wave;
  std::filesystem::path file;  // empty for points=
};

}  // namespace rg::host
