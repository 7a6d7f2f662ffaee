// Kept in a file of their own so that the compiler cannot see through the
// calls; see the header.
#include "bare_calls.h"

namespace rg::bench {

double BareCall1(double x) noexcept { return x; }
double BareCall2(double x, double) noexcept { return x; }
double BareCall3(double x, double, double) noexcept { return x; }
double BareCall4(double x, double, double, double) noexcept { return x; }
double BareCall6(double x, double, double, double, double, double) noexcept { return x; }
bool BareTest(const void*, double x, const void*, std::int32_t) noexcept { return x > 0.0; }
std::int32_t BareVerdict(const void*, double x, double, double, double, std::int32_t) noexcept {
  return x > 0.0 ? 1 : 0;
}

}  // namespace rg::bench
