/*
 * Reduces two sets of waveforms to the worst relative difference and the column and time where it
 * occurs. Compare reads the reference at our times through ValueAt while it gathers the peak of
 * each column and each kind, and only then goes over the rows for errors, because a column's scale
 * can depend on a probe later in the list. Sample reads a whole set at other times through the
 * same ValueAt.
 */
#include "agreement.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace rg::peer {
namespace {

// Whether row `row` is the first after a velocity jump.
bool AfterJump(const std::vector<double>& time, std::size_t row, const std::vector<double>& jumps) {
  const double before = time[row - 1];
  // A jump on a sample belongs to the step that starts there, even with round-off in the times:
  // with rows at 0.199, 0.200 and 0.201, a jump at 0.2 picks the row at 0.201.
  const double slack = 1e-9 * (time[row] - before);
  return std::any_of(jumps.begin(), jumps.end(),
                     [&](double jump) { return jump >= before - slack && jump < time[row] - slack; });
}

}  // namespace

Agreement Compare(const Waveforms& ours, const Waveforms& reference, const std::vector<Probe>& probes,
                  const std::vector<double>& velocityJumps, FirstRow first) {
  const std::size_t firstRow = first == FirstRow::kOperatingPoint ? 0 : 1;
  struct Pair {
    const Probe* probe;
    std::size_t mine;
    std::size_t theirs;
    std::vector<double> read;  // the reference at our times
    double scale = 0.0;
  };
  std::vector<Pair> pairs;
  double largest[2] = {0.0, 0.0};  // velocities, torques
  for (const Probe& probe : probes) {
    Pair pair{&probe, ours.Column(probe.column), reference.Column(probe.column), {}, 0.0};
    if (pair.mine == ours.names.size() || pair.theirs == reference.names.size()) {
      throw std::invalid_argument("no column " + probe.column + " on both sides");
    }
    for (std::size_t row = firstRow; row < ours.time.size(); ++row) {
      pair.read.push_back(ValueAt(reference, pair.theirs, ours.time[row]));
      // std::max keeps its first argument when the second is NaN, so a NaN in the reference never
      // becomes the scale.
      pair.scale = std::max(pair.scale, std::abs(pair.read.back()));
    }
    double& kind = largest[probe.torque ? 1 : 0];
    kind = std::max(kind, pair.scale);
    pairs.push_back(std::move(pair));
  }
  Agreement agreement;
  for (const Pair& pair : pairs) {
    const double scale = std::max(pair.scale, 1e-3 * largest[pair.probe->torque ? 1 : 0]);
    const double unit = scale > 0.0 ? scale : 1.0;  // nothing moves in this kind: an absolute difference
    for (std::size_t row = firstRow; row < ours.time.size(); ++row) {
      if (pair.probe->torque && row > 0 && AfterJump(ours.time, row, velocityJumps)) continue;
      const double error = std::abs(ours.values[pair.mine][row] - pair.read[row - firstRow]) / unit;
      // NaN compares false with everything, so it needs its own test. Stored as HUGE_VAL, it
      // cannot be displaced by a later finite error.
      if (error > agreement.error || std::isnan(error)) {
        agreement = {std::isnan(error) ? HUGE_VAL : error, pair.probe->column, ours.time[row]};
      }
    }
  }
  return agreement;
}

Waveforms Sample(const Waveforms& waveforms, const std::vector<double>& times) {
  Waveforms sampled;
  sampled.names = waveforms.names;
  sampled.time = times;
  sampled.values.resize(waveforms.names.size());
  for (std::size_t c = 0; c < waveforms.names.size(); ++c) {
    for (const double time : times) sampled.values[c].push_back(ValueAt(waveforms, c, time));
  }
  return sampled;
}

}  // namespace rg::peer
