// Every curve and range-test function of the support library against a
// plain transcription of its steps, on arguments taken from the fuzz input:
// the same result to the last bit, the sign of zero included, and a NaN
// wherever the steps give a NaN.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "common/byte_source.h"
#include "reference_steps.h"
#include "rotational_support/curves.h"
#include "rotational_support/range_tests.h"

namespace {

using rg::fuzz::ByteSource;

// Special values are far likelier to find a disagreement than random bits.
double ArgumentFrom(ByteSource& source) {
  // The table has 32 entries, so a selector byte below 96 reaches each of them through exactly
  // three values; byte 33, for instance, gives entry 1, the negative zero. Adding or removing an
  // entry makes that share uneven but stays in bounds, because the index is taken modulo the
  // table's size.
  static const double kSpecial[] = {0.0,
                                    -0.0,
                                    1.0,
                                    -1.0,
                                    0.5,
                                    -0.5,
                                    2.0,
                                    3.0,
                                    1e16,
                                    -1e16,
                                    1e17,
                                    -1e17,
                                    100.0,
                                    -100.0,
                                    1e-16,
                                    1e300,
                                    -1e300,
                                    5e-324,
                                    2147483647.0,
                                    -2147483648.0,
                                    2147483648.0,
                                    -2147483649.0,
                                    1.000000000000001,
                                    0.999999999999999,
                                    INFINITY,
                                    -INFINITY,
                                    NAN,
                                    10.0,
                                    21.0,
                                    25.0,
                                    40.0,
                                    1.2};
  const std::uint8_t pick = source.Byte();
  if (pick < 96) return kSpecial[pick % std::size(kSpecial)];
  // Selector bytes 96 to 159 give small multiples of a quarter, from -32.0 to 31.75; a following
  // byte of 0xFF is read as -1 and gives -0.25. Such values are exact in binary, so equal
  // arguments and ties at a limit come up often.
  if (pick < 160) return static_cast<double>(static_cast<std::int8_t>(source.Byte())) / 4.0;
  // The remaining selectors take any 64-bit pattern as a double, so subnormals, infinities and
  // NaNs with any payload can occur. Copying the bytes keeps the pattern as it is, where a cast
  // would convert the integer's value.
  const std::uint64_t bits = source.Uint64();
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Comparing the bit patterns tells 0.0 from -0.0, which == would call equal. If the steps give a
// NaN, any NaN from the library passes, whatever its sign or payload; a NaN from one side only
// ends the process, since its bits cannot equal those of a number.
void ExpectSame(double expected, double actual, const char* function) {
  std::uint64_t expectedBits, actualBits;
  std::memcpy(&expectedBits, &expected, sizeof expected);
  std::memcpy(&actualBits, &actual, sizeof actual);
  if (std::isnan(expected) ? std::isnan(actual) : expectedBits == actualBits) return;
  std::fprintf(stderr, "%s: steps give %.17g (0x%016llx), library %.17g (0x%016llx)\n", function, expected,
               static_cast<unsigned long long>(expectedBits), actual, static_cast<unsigned long long>(actualBits));
  std::abort();
}

void ExpectSameInteger(std::int64_t expected, std::int64_t actual, const char* function) {
  if (expected == actual) return;
  std::fprintf(stderr, "%s: steps give %lld, library %lld\n", function, static_cast<long long>(expected),
               static_cast<long long>(actual));
  std::abort();
}

// Takes one function number and a full set of arguments from the input, then compares the two
// implementations once. All seven doubles, the mode and the flag are drawn before the switch even
// if the chosen function uses one of them, so changing the function byte leaves the meaning of the
// bytes after it unchanged. Reordering these reads changes what every saved input stands for.
void RunOne(ByteSource& source) {
  const std::uint8_t function = source.Byte() % 15;
  double a[7];
  for (double& argument : a) argument = ArgumentFrom(source);
  // The first byte picks the width: below 128 the mode is one signed byte, -128 to 127, otherwise
  // any 32-bit value. Small modes would hardly ever come up if all 32 bits were always drawn.
  const auto mode = static_cast<std::int32_t>(source.Byte() < 128 ? static_cast<std::int8_t>(source.Byte())
                                                                  : static_cast<std::int32_t>(source.Uint32()));
  const bool flag = (source.Byte() & 1) != 0;
  switch (function) {
    case 0: ExpectSame(reference::clamped_asinh(a[0]), ClampedAsinh(a[0]), "ClampedAsinh"); break;
    case 1:
      ExpectSame(reference::asinh_curve(a[0], a[1], a[2], a[3], a[4]), AsinhCurve(a[0], a[1], a[2], a[3], a[4]),
                 "AsinhCurve");
      break;
    case 2:
      ExpectSame(reference::linear_curve(a[0], a[1], a[2], a[3]), LinearCurve(a[0], a[1], a[2], a[3]), "LinearCurve");
      break;
    case 3:
      ExpectSame(reference::sinh_curve(a[0], a[1], a[2], a[3], a[4]), SinhCurve(a[0], a[1], a[2], a[3], a[4]),
                 "SinhCurve");
      break;
    case 4: ExpectSame(reference::safe_pow(a[0], a[1]), SafePow(a[0], a[1]), "SafePow"); break;
    case 5:
      ExpectSame(reference::power_curve(a[0], a[1], a[2], a[3], a[4], a[5], a[6], flag),
                 PowerCurve(a[0], a[1], a[2], a[3], a[4], a[5], a[6], flag), "PowerCurve");
      break;
    case 6:
      ExpectSame(reference::bell_curve(a[0], a[1], a[2], a[3], a[4], a[5], a[6]),
                 BellCurve(a[0], a[1], a[2], a[3], a[4], a[5], a[6]), "BellCurve");
      break;
    case 7:
      // The library function has pointer parameters that the transcribed steps do not have; null
      // is passed for them, so the comparison rests on the value and the mode alone.
      ExpectSameInteger(reference::matches_parity(a[0], mode), MatchesParity(nullptr, a[0], nullptr, mode),
                        "MatchesParity");
      break;
    case 8: ExpectSameInteger(reference::is_whole_number(a[0]), IsWholeNumber(nullptr, a[0]), "IsWholeNumber"); break;
    case 9:
      ExpectSameInteger(reference::relative_change_test(a[0], a[1], a[2], a[3], a[4], a[5]),
                        RelativeChangeTest(a[0], a[1], a[2], a[3], a[4], a[5]), "RelativeChangeTest");
      break;
    case 10:
      ExpectSame(reference::replace_if_equal(a[0], a[1], a[2]), ReplaceIfEqual(a[0], a[1], a[2]), "ReplaceIfEqual");
      break;
    case 11:
      ExpectSame(reference::wrap_periodic(a[0], a[1], flag), WrapPeriodic(a[0], a[1], flag), "WrapPeriodic");
      break;
    case 12:
      ExpectSame(reference::clamp_to_range(a[0], a[1], a[2]), ClampToRange(a[0], a[1], a[2]), "ClampToRange");
      break;
    case 13:
      ExpectSameInteger(reference::limit_test(a[0], a[1], a[2], a[3], mode),
                        LimitTest(nullptr, a[0], a[1], a[2], a[3], mode), "LimitTest");
      break;
    // The function number is a remainder modulo 15, so only 14 arrives here. A new case needs a
    // larger divisor as well, or it is never reached.
    default: ExpectSameInteger(reference::band_sign(a[0], a[1]), BandSign(a[0], a[1]), "BandSign"); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteSource source(data, size);
  // The body runs before the test, so an empty input still makes one comparison, and a long input
  // makes several in a row. The last round may run out of bytes halfway, which is why ByteSource
  // has to go on giving values after its end.
  do {
    RunOne(source);
  } while (!source.Empty());
  return 0;
}
