/* The part of the element written in C: one call of each group. */
#include <stddef.h>

#include "rotational_support/support.h"

int32_t ElementLimitVerdict(double x) { return LimitTest(NULL, x, 3.0, 3.0, 3.0, 0); }

double ElementCurve(double x) { return LinearCurve(x, 2.0, 1.0, 5.0); }

int32_t ElementAskName(QueryCallback query, char* name, int32_t size, ModuleMemoryHandle handle) {
  return QueryInstanceName(query, name, size, handle);
}
