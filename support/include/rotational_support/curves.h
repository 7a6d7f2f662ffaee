/*
 * Characteristic curves: pure scalar functions that map an input to the
 * value of a parameterised curve, with fixed saturation so that no result
 * runs off to infinity.
 *
 * Shared rules:
 * - Limiting v to [lo, hi] tests the lower bound first (v < lo gives lo,
 *   else v > hi gives hi, else v), so a NaN passes through unchanged.
 * - sgn(v) is +1 for v > 0, -1 for v < 0 and 0 for +0, -0 and NaN.
 * - The results of AsinhCurve, LinearCurve, SinhCurve and PowerCurve, and
 *   every intermediate power, hyperbolic sine and exponential, are limited
 *   to [-1e16, 1e16].
 * - At x = offset, AsinhCurve, LinearCurve and SinhCurve return
 *   offset * offsetFactor, with slope `gain` there. `scale` sets how soon the
 *   asinh and sinh curves leave the linear region.
 *
 * The operations run in exactly the order documented per function (the
 * order decides the last bit), with no fused multiply-adds. Bad arguments
 * show only in the value returned (scale 0 gives NaN, a NaN input gives NaN).
 * No state, no allocation, constant time; callable from any thread.
 */
#ifndef ROTATIONAL_SUPPORT_CURVES_H
#define ROTATIONAL_SUPPORT_CURVES_H

#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "rotational_support/support_api.h"

RG_SUPPORT_BEGIN_DECLARATIONS

/* asinh(x) as log(sqrt(x*x + 1) + |x|) * sgn(x), the log's argument limited
 * to [1e-16, 1e16]: the result never exceeds ln(1e16) in magnitude, and a
 * huge x does not overflow although x*x does. Note sgn(-0) = 0, so -0 gives
 * +0, while a tiny negative x whose square vanishes gives -0. */
double ClampedAsinh(double x) RG_SUPPORT_NOEXCEPT;

/* u = (x - offset) * scale; a = ClampedAsinh(u);
 * y = a * (gain / scale) + offset * offsetFactor; limited to [-1e16, 1e16]. */
double AsinhCurve(double x, double gain, double scale, double offset, double offsetFactor) RG_SUPPORT_NOEXCEPT;

/* y = (x - offset) * gain + offset * offsetFactor; limited to [-1e16, 1e16]. */
double LinearCurve(double x, double gain, double offset, double offsetFactor) RG_SUPPORT_NOEXCEPT;

/* u = (x - offset) * scale, limited to [-100, 100];
 * h = sinh(u), limited to [-1e16, 1e16];
 * y = (gain / scale) * h + offset * offsetFactor; limited to [-1e16, 1e16]. */
double SinhCurve(double x, double gain, double scale, double offset, double offsetFactor) RG_SUPPORT_NOEXCEPT;

/* A power that never divides by zero. A zero base (either sign) gives 1 for
 * exponent 0 and +0 otherwise (a negative or NaN exponent included). Else
 * exponent > 0 gives pow(base, exponent), exponent < 0 gives
 * 1 / pow(base, |exponent|), and exponent 0 or NaN gives 1. A negative base
 * with a fractional exponent gives NaN, as pow does. */
double SafePow(double base, double exponent) RG_SUPPORT_NOEXCEPT;

/* d = |x| - |offset|;
 * p = SafePow(|d|, exponent), limited to [-1e16, 1e16];
 * c = (d * slope + constant) + p * coefficient;
 * if odd: c = c * sgn(x);
 * y = c + offset * offsetFactor; limited to [-1e16, 1e16].
 * Without `odd` the curve is symmetric about x = 0; with it, point-symmetric
 * about (0, offset * offsetFactor). */
double PowerCurve(double x, double constant, double slope, double coefficient, double exponent, double offset,
                  double offsetFactor, bool odd) RG_SUPPORT_NOEXCEPT;

/* A transition from `outer` far from the band [lower, upper] to `inner` at
 * its centre, with a generalised Gaussian profile:
 * w = upper - lower; g = pow(1 / ((sqrt(spread) * w) * 0.5), exponent);
 * m = upper - w * 0.5; q = pow(x - m, exponent);
 * e = exp(-(g * q)), limited to [-1e16, 1e16];
 * result = outer - (outer - inner) * e, not limited.
 * No guards: a negative spread, or x below the centre with a fractional
 * exponent, gives NaN; a zero spread or width gives NaN at the centre. */
double BellCurve(double x, double outer, double inner, double exponent, double spread, double upper,
                 double lower) RG_SUPPORT_NOEXCEPT;

RG_SUPPORT_END_DECLARATIONS

#endif /* ROTATIONAL_SUPPORT_CURVES_H */
