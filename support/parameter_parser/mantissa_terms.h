// The terms of the parser's mantissa sum: d / 10^k for each digit value d and
// each significant-digit count k up to the 127 scanned positions, with row 0
// and column 0 left at 0.0 so that a zero adds nothing. IEEE division is
// correctly rounded, so each quotient the compiler works out here carries
// the bits the division would give at run time; the table only saves a
// division per digit. A test checks every entry against a run-time division.
#pragma once

#include "powers_of_ten.h"

namespace rg {

inline constexpr int kLargestMantissaDigitCount = 127;

struct MantissaTermTable {
  double term[kLargestMantissaDigitCount + 1][10];  // [k][d]
};

inline constexpr MantissaTermTable kMantissaTerms = [] {
  MantissaTermTable table{};
  for (int k = 1; k <= kLargestMantissaDigitCount; ++k) {
    for (int d = 1; d <= 9; ++d) table.term[k][d] = static_cast<double>(d) / PowerOfTen(k);
  }
  return table;
}();

}  // namespace rg
