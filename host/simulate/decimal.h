// A value's decimal text read exactly, as the netlist writes every value:
// [sign] digits [. digits] [e [sign] digits] [suffix].
#pragma once

#include <string>

namespace rg::host {

// A value's decimal text read exactly: digits·10^exponent, and the double
// nearest to it.
struct Decimal {
  double value = 0.0;
  long long digits = 0;  // 0 when they do not fit in 18 digits
  int exponent = 0;
};

enum class ValueFault { kNone, kNotANumber, kComma, kTooLarge, kTooSmall };

// Reads `text` into `decimal`; on a fault `decimal` is left as it was.
ValueFault ReadDecimal(const std::string& text, Decimal& decimal);

}  // namespace rg::host
