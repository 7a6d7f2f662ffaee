/* Calls into the support library from C, through the umbrella header, so
 * that the headers are proven to compile as C and the names to link with C
 * linkage. c_callers_test.cpp compares these against the direct calls. */
#include <stddef.h>

#include "rotational_support/support.h"

int32_t CCallQueryInstanceName(QueryCallback query, void* target, int32_t size, ModuleMemoryHandle handle) {
  return QueryInstanceName(query, target, size, handle);
}

int32_t CCallQueryHost1(QueryCallback query, void* target, int32_t size) { return QueryHost1(query, target, size); }

double CCallPowerCurve(double x, bool odd) { return PowerCurve(x, 1, 2, 0.5, 2, 1, 0, odd); }

double CCallClampedAsinh(double x) { return ClampedAsinh(x); }

bool CCallMatchesParity(double x, int32_t mode) { return MatchesParity(NULL, x, NULL, mode); }

bool CCallIsWholeNumber(double x) { return IsWholeNumber(NULL, x); }

double CCallWrapPeriodic(double x, double period, bool centred) { return WrapPeriodic(x, period, centred); }

int32_t CCallLimitTest(double x, double lo, double hi, double reference, int32_t mode) {
  return LimitTest(NULL, x, lo, hi, reference, mode);
}
