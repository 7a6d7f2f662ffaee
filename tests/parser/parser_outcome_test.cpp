// The parser's outcomes, one row per text with every field of the record.
// Doubles and floats are compared by their bits: several rows exist because
// the digit-by-digit sum is not the double nearest to the text, and the sign
// of zero is part of the outcome.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "reference_parser.h"
#include "rotational_support/parameter_parser.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

struct Row {
  std::string text;
  ParsedParameter expected;
};

// A number: hasText and isNumber 1, no answer flag.
Row Number(std::string text, double doubleValue, float floatValue, int32_t shortValue) {
  ParsedParameter r{};
  r.hasText = 1;
  r.isNumber = 1;
  r.shortValue = shortValue;
  r.floatValue = floatValue;
  r.doubleValue = doubleValue;
  return {std::move(text), r};
}

// A number whose exponent lies outside the single-precision range: the
// double alone.
Row DoubleOnly(std::string text, double doubleValue) { return Number(std::move(text), doubleValue, 0.0f, 0); }

// A number with the float form, rounded from the double.
Row DoubleAndFloat(std::string text, double doubleValue) {
  return Number(std::move(text), doubleValue, static_cast<float>(doubleValue), 0);
}

// Text that is not a number: hasText 1, every other field 0.
Row NotNumber(std::string text) {
  ParsedParameter r{};
  r.hasText = 1;
  return {std::move(text), r};
}

// Empty or blank within the scan: every field 0.
Row NoText(std::string text) { return {std::move(text), ParsedParameter{}}; }

enum class Answer { kQ, kQuestionMark, kYes, kNo };

Row AnswerRow(std::string text, Answer answer) {
  ParsedParameter r{};
  r.hasText = 1;
  r.answerQ = answer == Answer::kQ;
  r.answerQuestionMark = answer == Answer::kQuestionMark;
  r.answerYes = answer == Answer::kYes;
  r.answerNo = answer == Answer::kNo;
  return {std::move(text), r};
}

std::string Blanks(std::size_t n) { return std::string(n, ' '); }
std::string Zeros(std::size_t n) { return std::string(n, '0'); }

const std::vector<Row>& OutcomeTable() {
  static const std::vector<Row> rows = {
      // Suffixes and explicit exponents.
      Number("1k", 1000.0, 1000.0f, 1000),
      DoubleAndFloat("2.5m", 0.0025),  // shortValue 0: separator
      Number("1e3", 1000.0, 1000.0f, 1000),
      Number("5e+3", 5000.0, 5000.0f, 5000),
      Number("5 e 3", 5000.0, 5000.0f, 5000),
      Number("1e+ 3", 1000.0, 1000.0f, 1000),
      Number("1 000", 1000.0, 1000.0f, 1000),
      Number("  -4,5 ", -4.5, -4.5f, 0),
      Number("5n", 5e-9, static_cast<float>(5e-9), 0),  // nano, not the answer N
      Number("5 n", 5e-9, static_cast<float>(5e-9), 0),
      Number("3M", 0.003, static_cast<float>(0.003), 0),  // milli, not mega
      Number("3K", 3000.0, 3000.0f, 3000),
      Number("0k", 0.0, 0.0f, 0),
      Number("0e50", 0.0, 0.0f, 0),
      DoubleAndFloat("5.k", 5000.0),
      DoubleAndFloat("5.e3", 5000.0),
      Number("-5k", -5000.0, -5000.0f, -5000),
      Number("5 k ", 5000.0, 5000.0f, 5000),
      Number("1p", 1e-12, static_cast<float>(1e-12), 0),
      // 0.1 x 10^-5: one unit above the double nearest to 1e-6.
      Number("1u", 1.0000000000000002e-06, static_cast<float>(1.0000000000000002e-06), 0),
      // 0.1 x 10^-2, the exponent's sign and digits among blanks.
      Number(" 1 e - 3 ", 0.001, static_cast<float>(0.001), 0),
      // Exponent -34: 0.1 x 10^-33.
      Number("1e3-4", 1.0000000000000001e-34, static_cast<float>(1.0000000000000001e-34), 0),
      Number("1e0000000000003", 1000.0, 1000.0f, 1000),
      Number("1e00000000000000000000000000000000000000000000000001", 10.0, 10.0f, 10),
      Number("1e-0", 1.0, 1.0f, 1),

      // Second separator, second sign, invalid characters.
      NotNumber("1.2.3"),
      NotNumber("1.000,5"),
      NotNumber("--1"),
      NotNumber("+-5"),
      NotNumber("12a"),
      NotNumber("1G"),
      NotNumber("1f"),
      NotNumber("\t5"),
      NotNumber("1\t"),
      NotNumber("5\xc3\xa9"),
      NotNumber("\x80"),
      // A suffix or exponent letter before any digit.
      NotNumber("-k"),
      NotNumber(".e3"),
      NotNumber("e5"),
      NotNumber("E"),
      // Anything but blanks after a suffix.
      NotNumber("5k3"),
      NotNumber("5kk"),
      NotNumber("1km"),
      // Exponent texts without digits, with a sign at the end, two signs, a
      // second E.
      NotNumber("5e"),
      NotNumber("5e "),
      NotNumber("5e-"),
      NotNumber("5e3-"),
      NotNumber("1e3+"),
      NotNumber("5e--3"),
      NotNumber("5e3e2"),
      NotNumber("5e3k"),
      // Exponents out of range, however many digits they have. 4294967299
      // is 3 once wrapped to 32 bits, and must still fail.
      NotNumber("1e20000000000"),
      NotNumber("1e400"),
      NotNumber("1e308"),
      NotNumber("10e307"),
      NotNumber("0e400"),
      NotNumber("1e-310"),
      NotNumber("1e4294967299"),
      NotNumber("1e2147483647"),
      NotNumber("1e-2147483648"),
      NotNumber("1e99999999999999999999999999999999999999"),
      NotNumber("0.00e-307"),   // zero, but its exponent is -309
      NotNumber("0.001e-307"),  // 10^-310
      DoubleOnly("0.01e-307", 1e-309),

      // Empty and blank texts are no failure: every field 0, hasText too.
      NoText(""),
      NoText("   "),

      // One-letter answers survive only when nothing but blanks follows.
      AnswerRow("y", Answer::kYes),
      AnswerRow("Y  ", Answer::kYes),
      AnswerRow("j", Answer::kYes),
      AnswerRow("J", Answer::kYes),
      AnswerRow("n", Answer::kNo),
      AnswerRow("N ", Answer::kNo),
      AnswerRow("q", Answer::kQ),
      AnswerRow("Q", Answer::kQ),
      AnswerRow("?", Answer::kQuestionMark),
      NotNumber("yes"),
      NotNumber("No"),
      NotNumber("?5"),
      NotNumber("N5"),
      NotNumber(" Y"),
      NotNumber("Y\t"),
      // The blanks after an answer letter are read to the end of the text,
      // past the 127 scanned positions.
      AnswerRow("Y" + Blanks(200), Answer::kYes),
      NotNumber("Y" + Blanks(200) + "x"),

      // Range limits act on the decimal exponent.
      DoubleOnly("9.99e307", 9.99e307),
      DoubleOnly("1e-309", 1e-309),  // 0.1 x 10^-308, a subnormal double
      DoubleOnly("1e-308", 1e-308),
      DoubleOnly("1e38", 1e38),  // exponent 39: no float form though it would fit
      DoubleOnly("1e-39", 1.0000000000000001e-39),
      DoubleAndFloat("9.9e37", 9.9e37),
      DoubleAndFloat("1e-38", 1.0000000000000001e-38),  // a subnormal float

      // shortValue: the float form truncated, within -32768..32767, no separator.
      Number("32767", 32767.0, 32767.0f, 32767),
      Number("-32768", -32768.0, -32768.0f, -32768),
      Number("32768", 32768.0, 32768.0f, 0),
      Number("-32769", -32769.0, -32769.0f, 0),
      Number("1500m", 1.5000000000000002, 1.5f, 1),
      Number("-1500m", -1.5000000000000002, -1.5f, -1),
      Number("25e-1", 2.5, 2.5f, 2),
      Number("5e-1", 0.5, 0.5f, 0),
      Number("2.0", 2.0, 2.0f, 0),
      // The limits test the float form: 32767.4 is above them, 32767.000001
      // rounds to 32767.0f and is not.
      Number("327674e-1", 32767.4, static_cast<float>(32767.4), 0),
      Number("-327684e-1", -32768.4, static_cast<float>(-32768.4), 0),
      Number("32767000001e-6", 32767.000001, 32767.0f, 32767),
      Number("12345678901234567890", 1.2345678901234567e+19, static_cast<float>(1.2345678901234567e+19), 0),

      // Signs and separators without digits, and the sign of zero.
      Number("-0", -0.0, -0.0f, 0),
      Number("-", -0.0, -0.0f, 0),
      Number("-.", -0.0, -0.0f, 0),
      Number("-0.0e5", -0.0, -0.0f, 0),
      Number(".", 0.0, 0.0f, 0),
      Number("+", 0.0, 0.0f, 0),
      Number(",", 0.0, 0.0f, 0),
      Number("000", 0.0, 0.0f, 0),
      // The sign may follow the digits.
      Number("1-2", -12.000000000000002, -12.0f, -12),
      Number("5-", -5.0, -5.0f, -5),
      Number("- 5", -5.0, -5.0f, -5),
      // Leading zeros and the separator.
      Number(".5", 0.5, 0.5f, 0),
      Number("0.05", 0.05, static_cast<float>(0.05), 0),
      Number("00.7", 0.7, static_cast<float>(0.7), 0),
      Number("5.", 5.0, 5.0f, 0),
      Number(".5e1", 5.0, 5.0f, 0),
      Number("007", 7.0, 7.0f, 7),
      Number("1,5", 1.5000000000000002, 1.5f, 0),  // 0.1 + 0.05 is 0.15000000000000002
      Number("1 .5", 1.5000000000000002, 1.5f, 0),
      Number("12.75", 12.75, 12.75f, 0),

      // The 127 scanned positions: a suffix or E at position 127 is not seen,
      // one at position 126 is, and its tail is read to the end.
      Number("1" + Blanks(126) + "k", 1.0, 1.0f, 1),
      Number("1" + Blanks(126) + "e3", 1.0, 1.0f, 1),
      Number("1" + Blanks(125) + "k", 1000.0, 1000.0f, 1000),
      Number("1" + Blanks(125) + "e" + Blanks(300) + "3", 1000.0, 1000.0f, 1000),
      NotNumber("1" + Blanks(125) + "k" + Blanks(300) + "x"),
      NoText(Blanks(127) + "5"),
      NoText(Blanks(127) + "x"),
      NotNumber(Blanks(126) + "x"),
      DoubleOnly("1" + Zeros(126), 1.0000000000000001e+126),  // 0.1 x 10^127
      DoubleOnly("1" + Zeros(127), 1.0000000000000001e+126),  // the 128th digit is not scanned
      DoubleOnly("1" + Zeros(200), 1.0000000000000001e+126),
      // Zeros after a leading separator lower the exponent, one per position.
      DoubleOnly("." + Zeros(125) + "1", 1.0000000000000001e-126),  // 0.1 x 10^-125
      Number("." + Zeros(126) + "1", 0.0, 0.0f, 0),                 // the 1 is not scanned
      // What follows a suffix or an E is read to the end of the text.
      NotNumber("1k" + Blanks(200) + "x"),
      Number("1e" + Blanks(200) + "3", 1000.0, 1000.0f, 1000),
  };
  return rows;
}

std::uint64_t Bits(double value) { return std::bit_cast<std::uint64_t>(value); }
std::uint32_t Bits(float value) { return std::bit_cast<std::uint32_t>(value); }

void ExpectRecord(const ParsedParameter& expected, const ParsedParameter& actual) {
  EXPECT_EQ(expected.hasText, actual.hasText);
  EXPECT_EQ(expected.isNumber, actual.isNumber);
  EXPECT_EQ(expected.answerQ, actual.answerQ);
  EXPECT_EQ(expected.answerQuestionMark, actual.answerQuestionMark);
  EXPECT_EQ(expected.answerYes, actual.answerYes);
  EXPECT_EQ(expected.answerNo, actual.answerNo);
  EXPECT_EQ(expected.shortValue, actual.shortValue);
  EXPECT_EQ(Bits(expected.floatValue), Bits(actual.floatValue))
      << "float expected " << expected.floatValue << ", got " << actual.floatValue;
  EXPECT_EQ(Bits(expected.doubleValue), Bits(actual.doubleValue))
      << "double expected " << testing::PrintToString(expected.doubleValue) << ", got "
      << testing::PrintToString(actual.doubleValue);
}

TEST(ParameterParserOutcome, EveryRowGivesItsFields) {
  for (const Row& row : OutcomeTable()) {
    SCOPED_TRACE(rg::test::DescribeText(row.text.c_str()));
    ParseParameterText(row.text.c_str());
    ExpectRecord(row.expected, *ParsedParameterResult());
  }
}

TEST(ParameterParserOutcome, IsNumericParameterAgreesWithTheRecord) {
  for (const Row& row : OutcomeTable()) {
    SCOPED_TRACE(rg::test::DescribeText(row.text.c_str()));
    EXPECT_EQ(row.expected.isNumber, IsNumericParameter(row.text.c_str()));
    ExpectRecord(row.expected, *ParsedParameterResult());  // the record stays filled
  }
}

TEST(ParameterParserOutcome, StepByStepReadingAgreesOnEveryRow) {
  ParsedParameter reference{};
  for (const Row& row : OutcomeTable()) {
    SCOPED_TRACE(rg::test::DescribeText(row.text.c_str()));
    rg::test::ReferenceParse(row.text.c_str(), reference);
    ParseParameterText(row.text.c_str());
    ExpectRecord(reference, *ParsedParameterResult());
  }
}

// A null text renews every field but the answer flags, which keep what the
// previous parse left.
TEST(ParameterParserRecord, NullTextKeepsOnlyTheAnswerFlags) {
  ParseParameterText("y");
  ParseParameterText(nullptr);
  ParsedParameter expected{};
  expected.answerYes = 1;
  ExpectRecord(expected, *ParsedParameterResult());

  ParseParameterText("?");
  EXPECT_EQ(0, IsNumericParameter(nullptr));
  expected = ParsedParameter{};
  expected.answerQuestionMark = 1;
  ExpectRecord(expected, *ParsedParameterResult());

  ParseParameterText("-1500m");
  ParseParameterText(nullptr);
  ExpectRecord(ParsedParameter{}, *ParsedParameterResult());

  ParseParameterText("yes");
  ParseParameterText(nullptr);
  ExpectRecord(ParsedParameter{}, *ParsedParameterResult());
}

TEST(ParameterParserRecord, EachParseOverwritesTheLastOne) {
  ParseParameterText("N");
  ParseParameterText("5");
  ExpectRecord(Number("", 5.0, 5.0f, 5).expected, *ParsedParameterResult());
  ParseParameterText("-4,5");
  ParseParameterText("1.2.3");
  ExpectRecord(NotNumber("").expected, *ParsedParameterResult());
  ParseParameterText("3K");
  ParseParameterText("");
  ExpectRecord(NoText("").expected, *ParsedParameterResult());
}

TEST(ParameterParserRecord, OneRecordForTheLifeOfTheProgram) {
  const ParsedParameter* record = ParsedParameterResult();
  ParseParameterText("1k");
  EXPECT_EQ(record, ParsedParameterResult());
  EXPECT_EQ(1000.0, record->doubleValue);
}

// Each text is placed so that its terminating NUL is the last readable byte
// before a page that may not be touched: reading one byte too far crashes.
class GuardedText {
 public:
  GuardedText() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
    base_ = static_cast<char*>(VirtualAlloc(nullptr, 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    if (base_ != nullptr) VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &old);
#else
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* map = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = map == MAP_FAILED ? nullptr : static_cast<char*>(map);
    if (base_ != nullptr) mprotect(base_ + page_, page_, PROT_NONE);
#endif
  }
  ~GuardedText() {
#if defined(_WIN32)
    if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
#else
    if (base_ != nullptr) munmap(base_, 2 * page_);
#endif
  }
  GuardedText(const GuardedText&) = delete;
  GuardedText& operator=(const GuardedText&) = delete;

  bool ready() const { return base_ != nullptr; }
  std::size_t capacity() const { return page_ - 1; }

  // The text, copied to end right at the guard page.
  const char* Place(const std::string& text) {
    char* start = base_ + page_ - text.size() - 1;
    std::memcpy(start, text.c_str(), text.size() + 1);
    return start;
  }

 private:
  std::size_t page_ = 0;
  char* base_ = nullptr;
};

TEST(ParameterParserBounds, ReadsNothingPastTheTerminator) {
  GuardedText guard;
  ASSERT_TRUE(guard.ready());
  std::vector<std::string> texts;
  for (const Row& row : OutcomeTable()) {
    if (row.text.size() <= guard.capacity()) texts.push_back(row.text);
  }
  // Texts that end inside each kind of tail the parser reads to the end.
  for (const char* text : {"1e", "1e ", "1e-", "1e3", "1e3 ", "1k", "1k ", "Y", "Y ", "y x", "5", "5.", "-"}) {
    texts.emplace_back(text);
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(rg::test::DescribeText(text.c_str()));
    ParsedParameter reference{};
    rg::test::ReferenceParse(text.c_str(), reference);
    ParseParameterText(guard.Place(text));
    ExpectRecord(reference, *ParsedParameterResult());
  }
}

}  // namespace
