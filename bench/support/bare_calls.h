// Out-of-line functions that do nothing but return, with the argument lists
// of the support functions: the floor of a function that calls no standard
// math function is the call itself.
#pragma once

#include <cstdint>

namespace rg::bench {

double BareCall1(double x) noexcept;
double BareCall2(double x, double a) noexcept;
double BareCall3(double x, double a, double b) noexcept;
double BareCall4(double x, double a, double b, double c) noexcept;
double BareCall6(double x, double a, double b, double c, double d, double e) noexcept;
bool BareTest(const void* unused1, double x, const void* unused2, std::int32_t mode) noexcept;
std::int32_t BareVerdict(const void* unused, double x, double lo, double hi, double reference,
                         std::int32_t mode) noexcept;

}  // namespace rg::bench
