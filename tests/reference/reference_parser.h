// A second parameter text parser, written step by step from the parameter
// rules with no regard for speed: position indices instead of pointers, the
// exponent text walked backwards from the end of the text as the rules walk
// it, and each power of ten read by strtod("1e<k>"), so that it shares no
// code and no table with the library. Tests and the fuzzer run both parsers
// over the same texts and require every field to match bit for bit.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rotational_support/parameter_parser.h"

namespace rg::test {

// 10^k as the double nearest to it, for k within -308..308.
inline double ReferencePowerOfTen(int k) {
  static const std::array<double, 617> powers = [] {
    std::array<double, 617> table{};
    for (int i = -308; i <= 308; ++i) {
      char spelling[16];
      std::snprintf(spelling, sizeof spelling, "1e%d", i);
      table[static_cast<std::size_t>(i + 308)] = std::strtod(spelling, nullptr);
    }
    return table;
  }();
  return powers[static_cast<std::size_t>(k + 308)];
}

// Fills `record` from `text` the way ParseParameterText fills its record.
inline void ReferenceParse(const char* text, ParsedParameter& record) {
  // 1. Reset.
  record.hasText = 0;
  record.isNumber = 0;
  record.shortValue = 0;
  record.floatValue = 0.0f;
  record.doubleValue = 0.0;
  // 2. A null text keeps the answer flags.
  if (text == nullptr) return;

  const std::size_t length = std::strlen(text);
  auto at = [&](std::size_t i) -> char { return text[i]; };  // i <= length: the NUL at most

  // 3. Answer flags from the first character alone.
  const char first = at(0);
  record.answerQ = (first == 'Q' || first == 'q') ? 1 : 0;
  record.answerYes = (first == 'J' || first == 'j' || first == 'Y' || first == 'y') ? 1 : 0;
  record.answerNo = (first == 'N' || first == 'n') ? 1 : 0;
  record.answerQuestionMark = first == '?' ? 1 : 0;

  // 4. Scan state.
  bool digitSeen = false;
  int64_t significantCount = 0;
  bool separatorSeen = false;
  bool separatorFirst = false;
  bool signSeen = false;
  bool negative = false;
  double mantissa = 0.0;
  int64_t exponent = 0;
  int64_t addedExponent = 0;
  bool exponentTooLarge = false;  // an exponent text beyond the 32-bit range

  auto fail = [&] {  // 10.
    record.doubleValue = 0.0;
    record.shortValue = 0;
    record.floatValue = 0.0f;
  };
  auto isBlank = [](char c) { return c == ' '; };
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  auto isLetter = [](char c) { return c != 0 && std::strchr("EPNUMKepnumk", c) != nullptr; };

  // 5. Scan at most 127 positions.
  bool toFinish = false;
  for (std::size_t p = 0; p < 127 && p < length; ++p) {
    const char c = at(p);
    // 5.1
    if (isBlank(c)) continue;
    // 5.2
    record.hasText = 1;
    // 5.3
    if (isLetter(c) && digitSeen) {
      if (c == 'E' || c == 'e') {
        // 7. Explicit exponent.
        // 7.1
        if (p + 1 == length) return fail();
        // 7.2
        int64_t j = 0;
        bool expSignSeen = false;
        bool expNegative = false;
        int64_t value = 0;
        for (std::size_t i = length - 1; i > p; --i) {
          const char e = at(i);
          if (isBlank(e)) continue;
          if (e == '+' || e == '-') {
            if (j == 0 || expSignSeen) return fail();
            expSignSeen = true;
            expNegative = e == '-';
            continue;
          }
          if (isDigit(e)) {
            const int64_t d = e - '0';
            // d x 10^j, as an integer; a non-zero digit at j >= 10 alone
            // exceeds the 32-bit range.
            if (d != 0) {
              if (j >= 10) {
                exponentTooLarge = true;
              } else {
                int64_t power = 1;
                for (int64_t n = 0; n < j; ++n) power *= 10;
                value += d * power;
                if (value > INT32_MAX) exponentTooLarge = true;
              }
            }
            ++j;
            continue;
          }
          return fail();
        }
        // 7.3
        if (j == 0) return fail();
        // 7.4
        addedExponent = expNegative ? -value : value;
      } else {
        // 6. Suffix.
        for (std::size_t i = p + 1; i < length; ++i) {
          if (!isBlank(at(i))) return fail();
        }
        switch (c) {
          case 'K':
          case 'k': addedExponent = 3; break;
          case 'M':
          case 'm': addedExponent = -3; break;
          case 'U':
          case 'u': addedExponent = -6; break;
          case 'N':
          case 'n': addedExponent = -9; break;
          default: addedExponent = -12; break;  // P, p
        }
      }
      toFinish = true;
      break;
    }
    // 5.4
    if (isDigit(c)) {
      digitSeen = true;
      if (c == '0' && significantCount == 0) {
        if (separatorFirst) exponent -= 1;
      } else {
        significantCount += 1;
        const int k = static_cast<int>(significantCount);
        if (c != '0') mantissa = mantissa + static_cast<double>(c - '0') / ReferencePowerOfTen(k);
      }
      continue;
    }
    // 5.5
    if (c == '.' || c == ',') {
      if (separatorSeen) return fail();
      separatorSeen = true;
      if (significantCount > 0) {
        exponent = significantCount;
      } else {
        separatorFirst = true;
      }
      continue;
    }
    // 5.6
    if (c == '+' || c == '-') {
      if (signSeen) return fail();
      signSeen = true;
      if (c == '-') negative = true;
      continue;
    }
    // 5.7 and 8. Invalid character at p.
    {
      // 8.1
      if (!record.answerQ && !record.answerQuestionMark && !record.answerYes && !record.answerNo) {
        return fail();
      }
      // 8.2
      bool onlyBlanks = true;
      for (std::size_t i = p + 1; i < length; ++i) {
        if (!isBlank(at(i))) onlyBlanks = false;
      }
      if (at(p + 1) == 0 || onlyBlanks) return fail();
      // 8.3
      record.answerQ = 0;
      record.answerQuestionMark = 0;
      record.answerYes = 0;
      record.answerNo = 0;
      return fail();
    }
  }
  (void)toFinish;  // the scan ended at the NUL, after 127 positions, or at 6 or 7

  // 9. Finish.
  // 9.1
  if (record.hasText == 0) return;
  // 9.2
  if (exponent == 0 && !separatorFirst) exponent = significantCount;
  // 9.3
  exponent += addedExponent;
  // 9.4
  if (exponentTooLarge || exponent < -308 || exponent > 308) return fail();
  // 9.5
  double value = mantissa * ReferencePowerOfTen(static_cast<int>(exponent));
  if (negative) value = std::copysign(value, std::signbit(value) ? 1.0 : -1.0);
  // 9.6
  record.doubleValue = value;
  // 9.7
  if (exponent >= -37 && exponent <= 38) {
    record.floatValue = static_cast<float>(value);
  } else {
    record.floatValue = 0.0f;
  }
  // 9.8
  record.isNumber = 1;
  if (separatorSeen || record.floatValue > 32767.0f || record.floatValue < -32768.0f) {
    record.shortValue = 0;
  } else {
    record.shortValue = static_cast<int32_t>(std::trunc(record.floatValue));
  }
}

// Names the first field in which the two records differ, doubles and floats
// compared by their bits (so -0.0 differs from 0.0); null when they agree.
inline const char* FirstDifferentField(const ParsedParameter& a, const ParsedParameter& b) {
  auto sameBits = [](auto x, auto y) { return std::memcmp(&x, &y, sizeof x) == 0; };
  if (a.hasText != b.hasText) return "hasText";
  if (a.isNumber != b.isNumber) return "isNumber";
  if (a.answerQ != b.answerQ) return "answerQ";
  if (a.answerQuestionMark != b.answerQuestionMark) return "answerQuestionMark";
  if (a.answerYes != b.answerYes) return "answerYes";
  if (a.answerNo != b.answerNo) return "answerNo";
  if (a.shortValue != b.shortValue) return "shortValue";
  if (!sameBits(a.floatValue, b.floatValue)) return "floatValue";
  if (!sameBits(a.doubleValue, b.doubleValue)) return "doubleValue";
  return nullptr;
}

// The fields of a record on one line, doubles with all their digits.
inline std::string DescribeRecord(const ParsedParameter& r) {
  char line[256];
  std::snprintf(line, sizeof line, "hasText=%d isNumber=%d Q=%d ?=%d yes=%d no=%d short=%d float=%.9g double=%.17g",
                static_cast<int>(r.hasText), static_cast<int>(r.isNumber), static_cast<int>(r.answerQ),
                static_cast<int>(r.answerQuestionMark), static_cast<int>(r.answerYes), static_cast<int>(r.answerNo),
                static_cast<int>(r.shortValue), static_cast<double>(r.floatValue), r.doubleValue);
  return line;
}

// A text made printable for a failure message: blanks and zeros in long runs
// shortened to counts, other bytes outside printable ASCII as \xNN.
inline std::string DescribeText(const char* text) {
  if (text == nullptr) return "(null)";
  std::string out = "\"";
  const std::size_t length = std::strlen(text);
  for (std::size_t i = 0; i < length;) {
    std::size_t run = 1;
    while (i + run < length && text[i + run] == text[i]) ++run;
    const auto c = static_cast<unsigned char>(text[i]);
    if (run > 8) {
      char note[48];
      std::snprintf(note, sizeof note, "<%zu x '%c'>", run, c >= 0x20 && c < 0x7f ? c : '?');
      out += note;
      i += run;
      continue;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(c));
      out += escaped;
    }
    ++i;
  }
  out += "\"";
  return out;
}

}  // namespace rg::test
