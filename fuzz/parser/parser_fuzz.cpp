// Fuzz target for the parameter text parser: each input, cut at its first
// NUL, is parsed by the library and by the step-by-step reading of the
// parameter rules, and every field must agree bit for bit; a null text after
// it must leave the same answer flags in both. The text is copied into a
// buffer of exactly its length plus the NUL, so that a read past the
// terminator is an out-of-bounds read for the address sanitizer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "reference_parser.h"
#include "rotational_support/parameter_parser.h"

namespace {

[[noreturn]] void ReportDifference(const char* text, const char* field, const ParsedParameter& reference) {
  std::fprintf(stderr, "parameter parser differs in %s for %s\n  step by step: %s\n  library:      %s\n", field,
               rg::test::DescribeText(text).c_str(), rg::test::DescribeRecord(reference).c_str(),
               rg::test::DescribeRecord(*ParsedParameterResult()).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // Both records live as long as the process: what a null text keeps is
  // what the previous input left.
  static ParsedParameter reference{};

  // An empty input may come with a null pointer (a replayed empty file).
  const void* nul = size == 0 ? nullptr : std::memchr(data, 0, size);
  const std::size_t length = nul != nullptr ? static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - data) : size;
  const std::unique_ptr<char[]> text(new char[length + 1]);
  if (length > 0) std::memcpy(text.get(), data, length);
  text[length] = 0;

  rg::test::ReferenceParse(text.get(), reference);
  ParseParameterText(text.get());
  if (const char* field = rg::test::FirstDifferentField(reference, *ParsedParameterResult())) {
    ReportDifference(text.get(), field, reference);
  }

  rg::test::ReferenceParse(nullptr, reference);
  ParseParameterText(nullptr);
  if (const char* field = rg::test::FirstDifferentField(reference, *ParsedParameterResult())) {
    ReportDifference(nullptr, field, reference);
  }
  return 0;
}
