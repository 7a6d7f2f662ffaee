/*
 * Builds CLI11 validators for option values, and the sentences they fail with. A validator parses
 * the text, returns an empty string to accept it and throws UsageError to refuse it, so a bad
 * value leaves the parser as that exception and not as a message in CLI11's own wording. The rule
 * builders make the sentence from the option's name, and NearestWord uses a table of edit
 * distances to find a replacement for a mistyped word.
 */
#include "usage.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "kit/call_log.h"
#include "kit/text.h"

namespace rg::host {
namespace {

// "euler or bdf2", "a, b or c".
std::string Alternatives(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  }
  return text;
}

std::string CommaList(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : ",") + word;
  return text;
}

// Edits from `a` to `b`, a swap of two neighbours counted as one.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  // d[i][j] is the cost of turning the first i letters of `a` into the first j of `b`. Row 0 and
  // column 0 are pure insertions and deletions. The other cells read cells above and to the left,
  // so both loops must count upwards.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // Without this case a swap would cost two changes. "chekc" against "check" gives 1 here.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string AtLeastRule(const std::string& option, long long least) {
  return option + " must be at least " + std::to_string(least);
}

std::string OneOfRule(const std::string& option, const std::vector<std::string>& words, const std::string& given) {
  return option + " must be " + Alternatives(words) + ", not " + Quote(given);
}

std::string PositiveRule(const std::string& option, const std::string& given) {
  return option + " takes a finite number above 0, not " + Quote(given);
}

// The number must fill the whole text: from_chars stops at the "x" of "2x", and stop != end
// refuses it. It also reads "inf" and "nan" as numbers, hence the isfinite test.
CLI::Validator PositiveNumber(const std::string& option) {
  return CLI::Validator(
      [option](std::string& text) -> std::string {
        double value = 0.0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        if (error != std::errc() || stop != end || !std::isfinite(value) || !(value > 0.0)) {
          throw UsageError(PositiveRule(option, text));
        }
        return {};
      },
      "");
}

// "12.5" is refused because from_chars stops at the point. The limit is compared last, once
// `value` is known to hold the parsed number.
CLI::Validator WholeNumberAtLeast(const std::string& option, long long least) {
  return CLI::Validator(
      [option, least](std::string& text) -> std::string {
        long long value = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        if (error == std::errc::result_out_of_range) {
          throw UsageError(option + " must be at most " + std::to_string(std::numeric_limits<long long>::max()));
        }
        if (error != std::errc() || stop != end) throw UsageError(option + " takes a whole number, not " + Quote(text));
        if (value < least) throw UsageError(AtLeastRule(option, least));
        return {};
      },
      "");
}

CLI::Validator SecondsUpTo(const std::string& option, double most) {
  return CLI::Validator(
      [option, most](std::string& text) -> std::string {
        double value = 0.0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        // Out of range is let through here, since such a text is still a number and deserves the
        // message about the limit it breaks.
        if ((error != std::errc() && error != std::errc::result_out_of_range) || stop != end || std::isnan(value)) {
          throw UsageError(option + " takes a number of seconds, not " + Quote(text));
        }
        // Out of a double's range the value is not given back: only whether
        // it was too large or too small to hold.
        if (error == std::errc::result_out_of_range) value = std::strtod(text.c_str(), nullptr);
        if (!(value > 0.0)) throw UsageError(option + " must be more than 0");
        if (value > most) throw UsageError(option + " must be at most " + FormatDouble(most));
        return {};
      },
      "");
}

// The lambda holds its own copy of `words`, because it runs during parsing, when the caller's list
// may be gone. The comparison is exact, case included.
CLI::Validator OneOf(const std::string& option, const std::vector<std::string>& words) {
  return CLI::Validator(
      [option, words](std::string& text) -> std::string {
        if (std::find(words.begin(), words.end(), text) == words.end())
          throw UsageError(OneOfRule(option, words, text));
        return {};
      },
      // As CLI11 shows a set, which the manual page and the completion read.
      "{" + CommaList(words) + "}");
}

std::string NearestWord(const std::string& word, const std::vector<std::string>& words) {
  std::string nearest;
  std::size_t best = std::numeric_limits<std::size_t>::max();
  for (const std::string& candidate : words) {
    const std::size_t distance = EditDistance(word, candidate);
    // Strictly less, so among equally near words the first in the list wins.
    if (distance < best) {
      best = distance;
      nearest = candidate;
    }
  }
  // Two edits, and fewer than the word has letters: "simulat", "chekc" and
  // "smulate" are meant; "x" and "run" are not.
  return best <= 2 && best < word.size() ? nearest : std::string();
}

}  // namespace rg::host
