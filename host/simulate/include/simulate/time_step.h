// The run's time step as its decimal text writes it, digits·10^exponent,
// beside the double nearest to it, so that sample k lies at the double
// nearest to k·digits·10^exponent: "1m" gives 0.009 at the ninth sample,
// not 9·0.001 rounded twice.
#pragma once

namespace rg::host {

class TimeStep {
 public:
  TimeStep() = default;
  // `digits` 0 when the text has no digits that fit in 18; `seconds` is the
  // double nearest to digits·10^exponent when they do.
  TimeStep(double seconds, long long digits, int exponent);

  double seconds() const { return seconds_; }

  // k·h: exact to the last bit where the decimal and k·digits fit a double's
  // 53 bits, k times the rounded step otherwise.
  double Multiple(long long k) const;

 private:
  double seconds_ = 0.0;
  long long digits_ = 0;
  double scale_ = 0.0;  // 10^−exponent when the step is digits/scale_ exactly, else 0
};

}  // namespace rg::host
