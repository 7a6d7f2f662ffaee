#include "simulate/piecewise_linear.h"

#include <algorithm>

namespace rg::host {

double PiecewiseLinear::At(double time) const {
  if (corners_.empty()) return 0.0;
  if (time <= corners_.front().time) return corners_.front().value;
  if (time >= corners_.back().time) return corners_.back().value;
  // The first corner after `time`, and the one at or before it, which
  // exists since `time` lies after the first corner: at a corner's own time
  // the value is that corner's exactly.
  const auto after = std::upper_bound(corners_.begin(), corners_.end(), time,
                                      [](double t, const Corner& corner) { return t < corner.time; });
  const Corner& left = *std::prev(after);
  const Corner& right = *after;
  const double fraction = (time - left.time) / (right.time - left.time);
  return left.value + fraction * (right.value - left.value);
}

}  // namespace rg::host
