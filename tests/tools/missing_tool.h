// A test that needs a tool the test command installs (gnuplot, say) skips
// where the tool is missing, so that a developer's machine without it still
// runs the rest. Where every tool must be there (RG_REQUIRE_TOOLS=1, which
// CI sets), a missing tool is a broken test machine, and the test fails
// instead of passing as skipped.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace rg::test {

inline bool ToolsRequired() {
  const char* value = std::getenv("RG_REQUIRE_TOOLS");
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace rg::test

// Ends the test: skipped with `reason`, or failed under RG_REQUIRE_TOOLS=1.
#define RG_SKIP_FOR_MISSING_TOOL(reason)                                                     \
  do {                                                                                       \
    if (::rg::test::ToolsRequired()) {                                                       \
      FAIL() << (reason) << " (RG_REQUIRE_TOOLS=1: the tool must be there, not be skipped)"; \
    }                                                                                        \
    GTEST_SKIP() << (reason);                                                                \
  } while (false)
