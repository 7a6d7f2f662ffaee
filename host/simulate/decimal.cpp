#include "decimal.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace rg::host {
namespace {

// The engineering suffixes, as powers of ten; M is milli, as in parameter
// text everywhere in this system, and there is no mega.
int SuffixExponent(char c) {
  switch (c) {
    case 'k':
    case 'K': return 3;
    case 'm':
    case 'M': return -3;
    case 'u':
    case 'U': return -6;
    case 'n':
    case 'N': return -9;
    case 'p':
    case 'P': return -12;
    default: return 0;
  }
}

// Exponents beyond this are out of range whatever the digits.
constexpr long kExponentLimit = 100000;

// [sign] digits [. digits] [e [sign] digits] [suffix], with digits on at
// least one side of the point.
}  // namespace

ValueFault ReadDecimal(const std::string& text, Decimal& decimal) {
  if (text.find(',') != std::string::npos) return ValueFault::kComma;
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string digits;
  long exponent = 0;
  bool any = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, any = true) digits += text[i];
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, any = true) {
      digits += text[i];
      --exponent;
    }
  }
  if (!any) return ValueFault::kNotANumber;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    long written = 0;
    bool exponentDigits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, exponentDigits = true) {
      written = std::min(written * 10 + (text[i] - '0'), kExponentLimit * 10);
    }
    if (!exponentDigits) return ValueFault::kNotANumber;
    exponent += negativeExponent ? -written : written;
  }
  if (i < text.size() && SuffixExponent(text[i]) != 0) exponent += SuffixExponent(text[i++]);
  if (i != text.size()) return ValueFault::kNotANumber;

  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) {
    decimal = {negative ? -0.0 : 0.0, 0, 0};
    return ValueFault::kNone;
  }
  digits.erase(0, first);
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  const long magnitude = exponent + static_cast<long>(digits.size());  // value ≈ 10^magnitude
  if (magnitude > kExponentLimit) return ValueFault::kTooLarge;
  if (magnitude < -kExponentLimit) return ValueFault::kTooSmall;
  const std::string rebuilt = (negative ? "-" : "") + digits + "e" + std::to_string(exponent);
  double value = 0.0;
  const auto [end, error] = std::from_chars(rebuilt.data(), rebuilt.data() + rebuilt.size(), value);
  if (error == std::errc::result_out_of_range || !std::isfinite(value)) {
    return magnitude > 0 ? ValueFault::kTooLarge : ValueFault::kTooSmall;
  }
  if (error != std::errc() || end != rebuilt.data() + rebuilt.size()) return ValueFault::kNotANumber;
  // Below the normal range a double holds fewer digits than written.
  if (std::abs(value) < std::numeric_limits<double>::min()) return ValueFault::kTooSmall;
  decimal.value = value;
  decimal.digits = 0;
  decimal.exponent = static_cast<int>(exponent);
  if (digits.size() <= 18) decimal.digits = std::stoll(digits) * (negative ? -1 : 1);
  return ValueFault::kNone;
}

}  // namespace rg::host
