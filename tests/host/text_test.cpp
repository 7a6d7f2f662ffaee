// The kit's text helpers, which every message, report line and call-log
// line is written with: a quoted word must come out as one line of
// printable ASCII whatever bytes it holds, and a number must read back as
// the same double.
#include "kit/text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace rg::host {
namespace {

using namespace std::string_literals;

TEST(Text, QuoteWritesEveryByteOutsidePrintableAsciiAsHex) {
  const struct {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"", "\"\""},
      {"G1", "\"G1\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\x", "\"C:\\\\x\""},
      {"a\tb\r\n", "\"a\\x09b\\x0d\\x0a\""},
      {"\x1b[2J", "\"\\x1b[2J\""},
      {"c\x7f", "\"c\\x7f\""},
      {"\xc3\xa9", "\"\\xc3\\xa9\""},
      {"a\0b"s, "\"a\\x00b\""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.quoted);
    EXPECT_EQ(Quote(row.text), row.quoted);
  }
}

TEST(Text, QuoteTextReadsAModuleStringUpToItsTerminatorOrTheLimit) {
  EXPECT_EQ(QuoteText(nullptr), "null");
  EXPECT_EQ(QuoteText("G1\n"), "\"G1\\x0a\"");
  EXPECT_EQ(QuoteText("abcd", 4), "\"abcd\"");
  EXPECT_EQ(QuoteText("abcde", 4), "\"abcd\"...");
  EXPECT_EQ(QuoteText("", 0), "\"\"");
}

TEST(Text, JoinPutsTheLastSeparatorBetweenTheLastTwoOnly) {
  const struct {
    std::vector<std::string> words;
    std::string plain;
    std::string withLast;
  } cases[] = {
      {{}, "", ""},
      {{"a"}, "a", "a"},
      {{"a", "b"}, "a, b", "a and b"},
      {{"a", "b", "c"}, "a, b, c", "a, b and c"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.plain);
    EXPECT_EQ(Join(row.words, ", "), row.plain);
    EXPECT_EQ(Join(row.words, ", ", " and "), row.withLast);
  }
}

TEST(Text, NumbersInTheirShortestFormThatReadsBack) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {1e-7, "1e-07"},
      {250.0, "250"},
      {-2.2250738585072014e-308, "-2.2250738585072014e-308"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(FormatDouble(row.value), row.text);
    std::string appended = "t,";
    AppendDouble(appended, row.value);
    EXPECT_EQ(appended, "t,"s + row.text);
  }
}

TEST(Text, PatternsAndBytesInHexadecimal) {
  EXPECT_EQ(FormatHex(0), "0x0");
  EXPECT_EQ(FormatHex(0x1f), "0x1f");
  EXPECT_EQ(FormatHex(0xffffffffffffffffULL), "0xffffffffffffffff");
  EXPECT_EQ(FormatHandle(nullptr), "null");
  EXPECT_EQ(FormatHandle(reinterpret_cast<const void*>(0x7f00)), "0x7f00");
  EXPECT_EQ(FormatBytes({}), "");
  EXPECT_EQ(FormatBytes({0x06, 0x00, 0xff}), "06 00 ff");
}

}  // namespace
}  // namespace rg::host
