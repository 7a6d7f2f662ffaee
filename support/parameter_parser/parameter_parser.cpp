// The parameter text parser. The value is built exactly as element authors
// expect from the parameter rules: the mantissa 0.d1d2d3... is summed digit by
// digit as d / 10^k in double precision and then scaled by 10^exponent, with
// every power taken from one table of correctly rounded values. The sum is
// deliberately not the correctly rounded reading of the text ("1,5" gives
// 1.5000000000000002): elements written for this system expect exactly these
// values, on every platform.
//
// Texts may be megabytes long: every byte is looked at once at most, the work
// is a single forward pass with no recursion, nothing is allocated, and no
// byte after the terminating NUL is read.
#include "rotational_support/parameter_parser.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "mantissa_terms.h"
#include "powers_of_ten.h"

namespace {

// Only the first positions of a text are scanned for the mantissa; a suffix
// or an exponent that begins there is still read to the end of the text.
constexpr int kScanPositions = 127;

// Decimal exponents outside these bounds make no number, and those outside
// the single-precision bounds leave the float form at zero.
constexpr int32_t kSmallestExponent = -308;
constexpr int32_t kLargestExponent = 308;
constexpr int32_t kSmallestFloatExponent = -37;
constexpr int32_t kLargestFloatExponent = 38;

// Exponent digits accumulate up to this value and then stay there. Any value
// this large is out of range whatever the mantissa (whose own exponent lies
// within -126..127), so the clamp changes no outcome, and the sum with the
// mantissa's exponent cannot overflow however many digits follow the E.
constexpr int32_t kExponentClamp = 100000;

enum CharClass : unsigned char {
  kInvalid = 0,  // any byte not named below, bytes with the top bit set included
  kEnd,          // the terminating NUL
  kBlank,        // the space character only; a tab is invalid
  kSeparator,    // "." or ",", the same meaning
  kSign,
  kExponentLetter,  // E or e
  kSuffixLetter,    // K, M, U, N, P in either case
};

constexpr std::array<unsigned char, 256> kCharClasses = [] {
  std::array<unsigned char, 256> classes{};
  classes[0] = kEnd;
  classes[' '] = kBlank;
  classes['.'] = kSeparator;
  classes[','] = kSeparator;
  classes['+'] = kSign;
  classes['-'] = kSign;
  classes['E'] = kExponentLetter;
  classes['e'] = kExponentLetter;
  for (const char* letter = "KkMmUuNnPp"; *letter != 0; ++letter) {
    classes[static_cast<unsigned char>(*letter)] = kSuffixLetter;
  }
  return classes;
}();

// The decimal exponent each suffix letter adds. M is milli in both cases;
// there is no mega. The entries are signed numbers, held at the exponent's
// own width so that none is ever taken for a character.
constexpr std::array<int32_t, 256> kSuffixExponents = [] {
  std::array<int32_t, 256> exponents{};
  exponents['K'] = exponents['k'] = 3;
  exponents['M'] = exponents['m'] = -3;
  exponents['U'] = exponents['u'] = -6;
  exponents['N'] = exponents['n'] = -9;
  exponents['P'] = exponents['p'] = -12;
  return exponents;
}();

static_assert(rg::kLargestMantissaDigitCount == kScanPositions, "a term for every digit the scan can meet");

constexpr bool IsAnswerLetter(unsigned char c) noexcept {
  switch (c) {
    case 'Q':
    case 'q':
    case '?':
    case 'J':
    case 'j':
    case 'Y':
    case 'y':
    case 'N':
    case 'n': return true;
    default: return false;
  }
}

// Reads to the terminating NUL; true when nothing but blanks stands there.
bool OnlyBlanksFollow(const unsigned char* p) noexcept {
  while (*p == ' ') ++p;
  return *p == 0;
}

// Reads the exponent text after an E, to the end of the whole text: digits
// form one decimal number, blanks are ignored, and one sign may stand
// anywhere among the digits as long as a digit follows it. Returns false
// when that is not what the text holds.
bool ReadExponent(const unsigned char* p, int32_t* exponent) noexcept {
  if (*p == 0) return false;  // the E is the last character
  int32_t value = 0;
  bool digitSeen = false;
  bool signSeen = false;
  bool negative = false;
  bool digitAfterSign = false;
  for (;; ++p) {
    const unsigned char c = *p;
    if (c == 0) break;
    if (c == ' ') continue;
    if (c >= '0' && c <= '9') {
      if (value < kExponentClamp) value = value * 10 + (c - '0');
      digitSeen = true;
      digitAfterSign = true;
    } else if (c == '+' || c == '-') {
      if (signSeen) return false;
      signSeen = true;
      negative = c == '-';
      digitAfterSign = false;
    } else {
      return false;
    }
  }
  if (!digitSeen || (signSeen && !digitAfterSign)) return false;
  *exponent = negative ? -value : value;
  return true;
}

ParsedParameter g_parsedParameter;  // zero at load

}  // namespace

extern "C" void ParseParameterText(const char* text) {
  ParsedParameter& record = g_parsedParameter;
  record.hasText = 0;
  record.isNumber = 0;
  record.shortValue = 0;
  record.floatValue = 0.0f;
  record.doubleValue = 0.0;
  if (text == nullptr) return;  // the answer flags keep the previous parse's values

  const auto* const bytes = reinterpret_cast<const unsigned char*>(text);

  // A text that begins with an answer letter always ends at the invalid-
  // character rule at position 0, which decides whether its flag survives.
  const unsigned char first = bytes[0];
  if (IsAnswerLetter(first)) {
    const bool answer = OnlyBlanksFollow(bytes + 1);
    record.hasText = 1;
    record.answerQ = answer && (first == 'Q' || first == 'q');
    record.answerQuestionMark = answer && first == '?';
    record.answerYes = answer && (first == 'J' || first == 'j' || first == 'Y' || first == 'y');
    record.answerNo = answer && (first == 'N' || first == 'n');
    return;
  }
  // Every other text leaves all four flags at 0, a number included.
  record.answerQ = 0;
  record.answerQuestionMark = 0;
  record.answerYes = 0;
  record.answerNo = 0;

  // Kept in locals until the end: the text may alias anything, so stores to
  // the record inside the loop would force each byte to be loaded again.
  bool hasText = false;
  bool digitSeen = false;
  bool separatorSeen = false;
  bool separatorFirst = false;  // the separator came before any significant digit
  bool signSeen = false;
  bool negative = false;
  int32_t significantDigits = 0;
  int32_t exponent = 0;
  int32_t addedExponent = 0;
  double mantissa = 0.0;

  bool failed = false;
  for (int position = 0; position < kScanPositions; ++position) {
    const unsigned char c = bytes[position];
    const unsigned digit = static_cast<unsigned>(c) - '0';
    if (digit <= 9) {
      // A zero before the first significant digit only counts when it stands
      // after the separator; every other digit is significant. Adding the
      // table's 0.0 for a zero leaves the mantissa's bits as they are, so no
      // branch is needed on the digit's value.
      const bool leadingZero = digit == 0 && significantDigits == 0;
      exponent -= static_cast<int32_t>(leadingZero && separatorFirst);
      significantDigits += static_cast<int32_t>(!leadingZero);
      mantissa += rg::kMantissaTerms.term[significantDigits][digit];
      digitSeen = true;
      hasText = true;
      continue;
    }
    const unsigned char charClass = kCharClasses[c];
    if (charClass == kBlank) continue;
    if (charClass == kEnd) break;
    hasText = true;
    if (charClass == kSeparator) {
      if (separatorSeen) {
        failed = true;
        break;
      }
      separatorSeen = true;
      if (significantDigits > 0) {
        exponent = significantDigits;
      } else {
        separatorFirst = true;
      }
    } else if (charClass == kSign) {
      if (signSeen) {
        failed = true;
        break;
      }
      signSeen = true;
      negative = c == '-';
    } else if (charClass == kSuffixLetter && digitSeen) {
      failed = !OnlyBlanksFollow(bytes + position + 1);
      addedExponent = kSuffixExponents[c];
      break;
    } else if (charClass == kExponentLetter && digitSeen) {
      failed = !ReadExponent(bytes + position + 1, &addedExponent);
      break;
    } else {
      // An invalid character, or a letter before any digit. No answer flag
      // can be set here: answer texts were settled above.
      failed = true;
      break;
    }
  }

  record.hasText = hasText;
  if (failed || !hasText) return;  // the value fields stay as reset above

  if (exponent == 0 && !separatorFirst) exponent = significantDigits;
  exponent += addedExponent;
  if (exponent < kSmallestExponent || exponent > kLargestExponent) return;

  double value = mantissa * rg::PowerOfTen(exponent);
  if (negative) value = -value;  // flips the sign bit, so a zero becomes -0.0

  float floatValue = 0.0f;
  if (exponent >= kSmallestFloatExponent && exponent <= kLargestFloatExponent) {
    floatValue = static_cast<float>(value);
  }

  record.isNumber = 1;
  record.doubleValue = value;
  record.floatValue = floatValue;
  if (!separatorSeen && floatValue <= 32767.0f && floatValue >= -32768.0f) {
    record.shortValue = static_cast<int32_t>(floatValue);  // truncates toward zero
  }
}

extern "C" int32_t IsNumericParameter(const char* text) {
  ParseParameterText(text);
  return g_parsedParameter.isNumber != 0 ? 1 : 0;
}

extern "C" const ParsedParameter* ParsedParameterResult(void) { return &g_parsedParameter; }
