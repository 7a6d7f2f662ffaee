// The kit's text helpers, which every message, report line and call-log
// line is written with: a quoted word must come out as one line of
// printable text whatever bytes it holds, and a number must read back as
// the same double.
#include "kit/text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace rg::host {
namespace {

using namespace std::string_literals;

// Well-formed printable characters pass through, and every other byte becomes \x and two hex
// digits on its own, so a truncated \xe2\x82 gives two escapes. Being valid UTF-8 is not enough:
// \xc2\x9b is well formed but a control, so both its bytes are escaped, while \xc2\xa0 beside it
// stays. Backslashes are not doubled, so the four characters \x1b and a real ESC byte come out
// alike and the original cannot be recovered from the result.
TEST(Text, EscapedShowsEveryByteOfNoPrintableUtf8CharacterAsHex) {
  const struct {
    const char* what;
    std::string text;
    std::string shown;
  } cases[] = {
      {"printable ASCII, quotes and backslashes", "a \"b\" \\x1b ~", "a \"b\" \\x1b ~"},
      {"C0 controls", "a\n\t\r\x1b[2J\x07\0z"s, "a\\x0a\\x09\\x0d\\x1b[2J\\x07\\x00z"},
      {"DEL", "a\x7f", "a\\x7f"},
      {"two-, three- and four-byte characters", "\xc3\xb6 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\xc3\xb6 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"the C1 controls, CSI among them", "\xc2\x80\xc2\x9b\xc2\x9f\xc2\xa0", "\\xc2\\x80\\xc2\\x9b\\xc2\\x9f\xc2\xa0"},
      {"a lone byte of Latin-1", "R\xf6tational \x9b", "R\\xf6tational \\x9b"},
      {"a continuation byte without its lead", "\x80z", "\\x80z"},
      {"a sequence cut short", "\xe2\x82", "\\xe2\\x82"},
      {"a sequence cut by an ASCII byte", "\xe2\x82z", "\\xe2\\x82z"},
      {"overlong forms", "\xc0\xaf \xe0\x80\xaf \xf0\x80\x80\xaf", "\\xc0\\xaf \\xe0\\x80\\xaf \\xf0\\x80\\x80\\xaf"},
      {"surrogates", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80 \xf5\x80\x80\x80", "\\xf4\\x90\\x80\\x80 \\xf5\\x80\\x80\\x80"},
      {"U+FFFE and U+FFFF, no XML characters", "\xef\xbf\xbe\xef\xbf\xbf\xef\xbf\xbd",
       "\\xef\\xbf\\xbe\\xef\\xbf\\xbf\xef\xbf\xbd"},
      {"nothing", "", ""},
  };
  for (const auto& row : cases) {
    // The expectations don't stop the loop, so the trace tells which row a failure belongs to.
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Escaped(row.text), row.shown);
    // This holds because an escape is itself printable ASCII and a backslash is left alone;
    // doubling backslashes would break it.
    EXPECT_EQ(Escaped(row.shown), row.shown) << "an escaped text is its own escape";
  }
}

// Quotes inside the text stay bare, so the result is for reading and cannot be split again at its
// quotes.
TEST(Text, QuoteIsTheEscapedTextInQuotes) {
  const struct {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"", "\"\""},
      {"G1", "\"G1\""},
      {"say \"hi\"", "\"say \"hi\"\""},
      {"C:\\x", "\"C:\\x\""},
      {"a\tb\r\n", "\"a\\x09b\\x0d\\x0a\""},
      {"\x1b[2J", "\"\\x1b[2J\""},
      {"c\x7f", "\"c\\x7f\""},
      {"\xc3\xa9", "\"\xc3\xa9\""},
      {"\xc3", "\"\\xc3\""},
      {"a\0b"s, "\"a\\x00b\""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.quoted);
    EXPECT_EQ(Quote(row.text), row.quoted);
  }
}

// Null gives the bare word, which differs from the quoted text "null". The limit counts bytes of
// the text, and the dots appear, outside the quotes, only when text goes on past it: with 4,
// "abcd" is whole and "abcde" is cut.
TEST(Text, QuoteTextReadsAModuleStringUpToItsTerminatorOrTheLimit) {
  EXPECT_EQ(QuoteText(nullptr), "null");
  EXPECT_EQ(QuoteText("G1\n"), "\"G1\\x0a\"");
  EXPECT_EQ(QuoteText("abcd", 4), "\"abcd\"");
  EXPECT_EQ(QuoteText("abcde", 4), "\"abcd\"...");
  EXPECT_EQ(QuoteText("", 0), "\"\"");
}

// Two words are joined by the last separator alone; without a third argument the plain one serves
// throughout.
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

// Zero keeps its sign, and 0.1 is not padded to 17 digits, though the smallest normal magnitude
// needs all 17. Comparing text lets the NaN row match, as NaN never equals itself.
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
    // The string starts non-empty to show that the number is added after what is there: 250 gives
    // "t,250".
    std::string appended = "t,";
    AppendDouble(appended, row.value);
    EXPECT_EQ(appended, "t,"s + row.text);
  }
}

// FormatHex drops leading zeros, whereas FormatBytes gives each byte two digits, with spaces only
// between them.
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
