// Calls one function of each group of the installed support library, from
// C++ and through the C part, and exits non-zero when a result is wrong.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "rotational_support/support.h"

extern "C" {
std::int32_t ElementLimitVerdict(double x);
double ElementCurve(double x);
std::int32_t ElementAskName(QueryCallback query, char* name, std::int32_t size, ModuleMemoryHandle handle);
}

namespace {

// A host that names every instance "gnd1".
std::int32_t NamingHost(std::int32_t request, void* target, void* values, std::int64_t size) {
  double code = 0;
  std::memcpy(&code, values, sizeof code);
  if (request != kQueryRequest || code != 4.0 || size < 5) return 1;
  std::memcpy(target, "gnd1", 5);
  return 0;
}

int failures = 0;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "support_consumer: %s failed\n", what);
    ++failures;
  }
}

}  // namespace

int main() {
  char name[kInstanceNameSize] = {};
  Check(QueryInstanceName(NamingHost, name, kInstanceNameSize, nullptr) == 0, "QueryInstanceName");
  Check(std::strcmp(name, "gnd1") == 0, "instance name");
  Check(QueryHost1(nullptr, name, 1) == kRequestNoCallback, "QueryHost1 without a callback");
  Check(PowerCurve(-3, 1, 2, 0.5, 2, 1, 0, true) == -7.0, "PowerCurve");
  Check(ClampToRange(5, 0, 1) == 1.0, "ClampToRange");
  Check(BandSign(2, 1) == 1, "BandSign");
  Check(IsNumericParameter("2.5k") == 1 && ParsedParameterResult()->doubleValue == 2500.0, "ParseParameterText");

  char cName[8] = {};
  Check(ElementAskName(NamingHost, cName, 8, nullptr) == 0, "QueryInstanceName from C");
  Check(std::strcmp(cName, "gnd1") == 0, "instance name from C");
  Check(ElementCurve(3) == 9.0, "LinearCurve from C");
  Check(ElementLimitVerdict(3) == -1, "LimitTest from C");

  if (failures == 0) std::puts("support_consumer: ok");
  return failures == 0 ? 0 : 1;
}
