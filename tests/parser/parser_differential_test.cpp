// The library's parser against the step-by-step reading in reference_parser.h,
// over generated texts: every field must agree bit for bit. The generator
// leans on what has gone wrong in parsers of this kind: runs of blanks and
// zeros that carry a suffix or an E across position 127, exponent texts with
// signs and blanks in odd places and far too many digits, answer letters with
// tails, bytes outside ASCII, and texts of megabytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "reference_parser.h"
#include "rotational_support/parameter_parser.h"

namespace {

class TextGenerator {
 public:
  explicit TextGenerator(uint64_t seed) : random_(seed) {}

  std::string Next() {
    switch (Below(6)) {
      case 0: return Mix(1 + Below(30));
      case 1:
      case 2: return Mutated(NumberShaped());
      case 3: return AroundTheScanLimit();
      case 4: return AnswerShaped();
      default: return Mix(1 + Below(4));
    }
  }

  // A long text: a head that may make a number, then a tail of `size` bytes
  // whose kind decides how far the parser has to read.
  std::string Huge(std::size_t size) {
    std::string text = Below(2) == 0 ? NumberShaped() : Mix(1 + Below(5));
    const char* alphabets[] = {
        " ", "0", " 0", "0123456789", " 0123456789", " +-0123456789", "0123456789 .,+-ekKmMuUnNpPqQjJyY?\t\x80"};
    const std::string alphabet = alphabets[Below(std::size(alphabets))];
    const std::size_t start = text.size();
    text.resize(start + size);
    for (std::size_t i = start; i < text.size(); ++i) text[i] = alphabet[Below(alphabet.size())];
    if (Below(2) == 0) text += Mix(1 + Below(3));
    return text;
  }

 private:
  std::size_t Below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  char OneOf(const char* chars) { return chars[Below(std::char_traits<char>::length(chars))]; }

  std::string Digits(std::size_t count) {
    std::string digits;
    for (std::size_t i = 0; i < count; ++i) digits += Below(3) == 0 ? '0' : OneOf("0123456789");
    return digits;
  }

  std::string Piece() {
    switch (Below(14)) {
      case 0:
      case 1:
      case 2: return std::string(1, OneOf("0123456789"));
      case 3: return "0";
      case 4: return " ";
      case 5: return std::string(1, OneOf("+-"));
      case 6: return std::string(1, OneOf(".,"));
      case 7: return std::string(1, OneOf("KkMmUuNnPp"));
      case 8: return std::string(1, OneOf("Ee"));
      case 9: return ExponentPart();
      case 10: return std::string(1, OneOf("QqJjYyNn?"));
      case 11:
        return std::string(1, OneOf("\t\n\x01\x7f\x80\xc3\xa9\xff"
                                    "aGfxZ#"));
      case 12: return std::string(1 + Below(140), ' ');
      default: return std::string(1 + Below(140), '0');
    }
  }

  std::string Mix(std::size_t pieces) {
    std::string text;
    for (std::size_t i = 0; i < pieces; ++i) text += Piece();
    return text;
  }

  // E, then digits with blanks and signs scattered among them, sometimes
  // with leading zeros or more digits than any integer holds.
  std::string ExponentPart() {
    std::string part(1, OneOf("Ee"));
    std::string digits;
    switch (Below(5)) {
      case 0: digits = std::string(Below(40), '0') + Digits(1 + Below(3)); break;
      case 1: digits = Digits(10 + Below(15)); break;
      case 2: digits = ""; break;
      default: digits = Digits(1 + Below(4)); break;
    }
    const std::size_t signs = Below(4) == 0 ? Below(3) : (Below(2) == 0 ? 1 : 0);
    for (std::size_t s = 0; s < signs; ++s) digits.insert(Below(digits.size() + 1), 1, OneOf("+-"));
    const std::size_t blanks = Below(3) == 0 ? Below(5) : 0;
    for (std::size_t b = 0; b < blanks; ++b) digits.insert(Below(digits.size() + 1), 1, ' ');
    return part + digits;
  }

  std::string NumberShaped() {
    std::string text(Below(3) == 0 ? Below(4) : 0, ' ');
    if (Below(3) == 0) text += OneOf("+-");
    text += std::string(Below(4) == 0 ? Below(4) : 0, '0');
    text += Digits(Below(6));
    if (Below(2) == 0) {
      text += OneOf(".,");
      text += Digits(Below(8));
    }
    if (Below(6) == 0) text += OneOf("+-");
    if (Below(4) == 0) text += std::string(Below(3), ' ');
    switch (Below(4)) {
      case 0: text += OneOf("KkMmUuNnPp"); break;
      case 1: text += ExponentPart(); break;
      default: break;
    }
    if (Below(3) == 0) text += std::string(Below(4), ' ');
    return text;
  }

  std::string Mutated(std::string text) {
    const std::size_t edits = Below(3);
    for (std::size_t e = 0; e < edits; ++e) {
      const std::size_t at = Below(text.size() + 1);
      switch (Below(3)) {
        case 0: text.insert(at, Piece()); break;
        case 1:
          if (at < text.size()) text.erase(at, 1);
          break;
        default:
          if (at < text.size()) text[at] = Piece()[0];
          break;
      }
    }
    return text;
  }

  // A head of 100 to 140 blanks, zeros and digits, so that whatever follows
  // starts just before, at or just after the last scanned position.
  std::string AroundTheScanLimit() {
    const std::size_t length = 100 + Below(41);
    std::string text;
    switch (Below(4)) {
      case 0: text = std::string(length, ' '); break;
      case 1: text = "1" + std::string(length - 1, ' '); break;
      case 2: text = std::string(1, OneOf("123456789")) + std::string(length - 1, '0'); break;
      default:
        text = Below(2) == 0 ? "." : "";
        while (text.size() < length) text += OneOf(" 0123456789");
        break;
    }
    text += Mix(1 + Below(4));
    return text;
  }

  std::string AnswerShaped() {
    std::string text(1, OneOf("QqJjYyNn?"));
    text += std::string(Below(3) == 0 ? 100 + Below(100) : Below(4), ' ');
    if (Below(3) == 0) text += Piece();
    return text;
  }

  std::mt19937_64 random_;
};

// Parses `text` with both parsers, and then, now and then, a null text, which
// must leave the same answer flags in both records.
void ExpectSameFields(const std::string& text, ParsedParameter& reference, bool thenNull) {
  rg::test::ReferenceParse(text.c_str(), reference);
  ParseParameterText(text.c_str());
  const char* field = rg::test::FirstDifferentField(reference, *ParsedParameterResult());
  ASSERT_EQ(nullptr, field) << "text " << rg::test::DescribeText(text.c_str())
                            << "\n  step by step: " << rg::test::DescribeRecord(reference)
                            << "\n  library:      " << rg::test::DescribeRecord(*ParsedParameterResult());
  if (!thenNull) return;
  rg::test::ReferenceParse(nullptr, reference);
  ParseParameterText(nullptr);
  field = rg::test::FirstDifferentField(reference, *ParsedParameterResult());
  ASSERT_EQ(nullptr, field) << "null text after " << rg::test::DescribeText(text.c_str());
}

TEST(ParameterParserDifferential, GeneratedTexts) {
  constexpr uint64_t kSeed = 20261222;
  constexpr int kTexts = 300000;
  TextGenerator generator(kSeed);
  ParsedParameter reference{};
  int numbers = 0;
  int answers = 0;
  for (int i = 0; i < kTexts; ++i) {
    const std::string text = generator.Next();
    ExpectSameFields(text, reference, i % 8 == 0);
    if (HasFatalFailure()) return;
    numbers += reference.isNumber;
    answers += reference.answerQ | reference.answerQuestionMark | reference.answerYes | reference.answerNo;
  }
  // The generator must keep reaching both sides of the rules.
  EXPECT_GT(numbers, kTexts / 10);
  EXPECT_GT(answers, kTexts / 100);
}

TEST(ParameterParserDifferential, MegabyteTexts) {
  constexpr std::size_t kMegabyte = std::size_t{1} << 20;
  const std::string blanks(kMegabyte, ' ');
  const std::string zeros(kMegabyte, '0');
  const std::string nines(kMegabyte, '9');
  std::vector<std::string> texts = {
      "1e" + blanks + "3",   "1e" + zeros + "3",
      "1e-" + zeros + "300", "1e" + nines,
      "1e" + blanks + "3-",  "1e" + zeros + "3" + blanks + "-",
      "1k" + blanks,         "1k" + blanks + "x",
      "Y" + blanks,          "Y" + blanks + "x",
      "?" + blanks + "?",    nines,
      zeros + "1",           "." + zeros + "1",
      blanks + "5",          blanks,
  };
  TextGenerator generator(7);
  for (int i = 0; i < 12; ++i) texts.push_back(generator.Huge(kMegabyte / 2 + static_cast<std::size_t>(i) * 1000));

  ParsedParameter reference{};
  for (const std::string& text : texts) {
    ExpectSameFields(text, reference, true);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
