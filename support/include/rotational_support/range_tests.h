/*
 * Range, parity and convergence tests: small pure functions that test or
 * condition one scalar value.
 *
 * Where a function converts a value to an integer, it truncates toward zero
 * to a signed 32-bit integer; a NaN, and a value whose truncation lies
 * outside -2147483648 .. 2147483647 (infinities included), convert to
 * -2147483648. Every input, NaN and infinities included, has a defined
 * result. Limiting tests the lower bound first and lets a NaN through.
 *
 * Some functions keep an argument in their calling form that they never
 * read. Its type here is `const void*`: pass null (any value is ignored and
 * never dereferenced).
 *
 * No state, no allocation, no mathematical library calls, constant time;
 * callable from any thread.
 */
#ifndef ROTATIONAL_SUPPORT_RANGE_TESTS_H
#define ROTATIONAL_SUPPORT_RANGE_TESTS_H

#include <stdint.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "rotational_support/support_api.h"

RG_SUPPORT_BEGIN_DECLARATIONS

/* Whether x, converted to an integer, is odd (mode <= 1) or even (mode >= 2).
 * A fraction is judged by its truncation (2.7 counts as 2); NaN and values
 * outside the 32-bit range count as even. `unused1`, `unused2`: not read. */
bool MatchesParity(const void* unused1, double x, const void* unused2, int32_t mode) RG_SUPPORT_NOEXCEPT;

/* Whether x equals its integer conversion: true for whole numbers from
 * -2147483648 to 2147483647 (-0 included), false for fractions, for whole
 * numbers outside that range, infinities and NaN. `unused`: not read. */
bool IsWholeNumber(const void* unused, double x) RG_SUPPORT_NOEXCEPT;

/* Whether any value has moved too far from its reference. Pairs 1, 2, 3 in
 * turn: a non-zero reference with |(value - reference) / reference| > 1.2
 * gives true. Otherwise, if any reference is non-zero, false. With all three
 * references 0: true if any value is non-zero. A NaN reference counts as
 * non-zero (its ratio never passes the threshold); a NaN value as non-zero. */
bool RelativeChangeTest(double value1, double reference1, double value2, double reference2, double value3,
                        double reference3) RG_SUPPORT_NOEXCEPT;

/* `replacement` if x == match (+0 equals -0, a NaN equals nothing), else x. */
double ReplaceIfEqual(double x, double match, double replacement) RG_SUPPORT_NOEXCEPT;

/* Reduces x by whole periods: if x > period, or then x < -period, x loses
 * trunc(x / period) periods, keeping its sign; with `centred`, x > period/2
 * then loses one period and x < -period/2 gains one. For a positive period
 * the result lies in [-period, period], or [-period/2, period/2] when
 * centred; the comparisons are strict (x = period stays, or becomes 0 when
 * centred). A period of 0 returns x. When x / period does not fit the
 * integer conversion, -2147483648 periods are taken off, which leaves x
 * outside the range; a negative period runs the same steps unguarded. */
double WrapPeriodic(double x, double period, bool centred) RG_SUPPORT_NOEXCEPT;

/* lo if x < lo, else hi if x > hi, else x. With lo > hi every x below lo
 * gives lo and every other x gives hi; a NaN x is returned unchanged. */
double ClampToRange(double x, double lo, double hi) RG_SUPPORT_NOEXCEPT;

/* mode <= 0: a range test against [lo, hi] that also tells whether a value
 * sitting at its reference has room to move. y = ClampToRange(x, lo, hi).
 *   1  y == x (x lies in the range) and y != reference;
 *   0  y != x (x lies outside, a NaN x included) and y != reference; or
 *      y == reference and y nudged up or down still lies in the range;
 *  -1  y == reference and the range has closed around it.
 * The nudges are y + 1e-16 and y - 1e-16; where the step is lost to rounding
 * (from |y| of about 1 on) they become y * 1.000000000000001 and
 * y * 0.999999999999999.
 *
 * mode > 0: a verdict by mode code. A multiple of 10 gives 1; else a
 * reference of 0 gives -1; else a mode in 21 .. 40 gives 0; else the
 * membership flag: 1 when x, limited to [0, 0], is unchanged and whole,
 * else 0. That range is fixed and `lo` and `hi` are not read on this path,
 * so the flag is 1 exactly for x = +0 or -0.
 *
 * `unused`: not read. */
int32_t LimitTest(const void* unused, double x, double lo, double hi, double reference,
                  int32_t mode) RG_SUPPORT_NOEXCEPT;

/* 1 if x > halfWidth, -1 if x < -halfWidth, else 0 (the band edges and a
 * NaN give 0). */
int32_t BandSign(double x, double halfWidth) RG_SUPPORT_NOEXCEPT;

RG_SUPPORT_END_DECLARATIONS

#endif /* ROTATIONAL_SUPPORT_RANGE_TESTS_H */
