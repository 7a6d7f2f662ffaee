/*
 * Cuts one netlist line into words and turns its parameters into checked values, stopping at the
 * first fault with an InputError that carries the file and line. Split makes the Words; Parameters
 * or ModuleParameters then walks them from a given index, sets those without a key aside as
 * positional and holds the others against the keys it accepts. Parameters reads its numbers
 * through Value and keeps the decimal of a step= for LastStep.
 */
#include "line_reader.h"

#include <algorithm>

#include "kit/text.h"

namespace rg::host {

std::string Shown(std::string_view text) {
  if (text.size() <= kShownBytes) return Quote(text);
  return Quote(text.substr(0, kShownBytes)) + "...";
}

// The pieces are views, so the strings behind them must live until the call returns; temporaries
// made in the same expression, such as Quote's result, do.
std::string Message(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (const std::string_view piece : pieces) text += piece;
  return text;
}

// The ranges are compared by hand, so the answer does not hang on the locale, and every byte of a
// letter outside ASCII fails.
bool IsName(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '_') return false;
  }
  return true;
}

void LineReader::CheckLength(const std::string& owner, const std::string& name) const {
  if (name.size() <= kMaxNameBytes) return;
  Fail(owner + Shown(name) + " is " + std::to_string(name.size()) + " bytes long; a name holds at most " +
       std::to_string(kMaxNameBytes));
}

// A # outside quotes ends the line even in the middle of a word: d=2#x gives the word d=2. Between
// quotes it is plain text.
std::vector<Word> LineReader::Split(const std::string& text) const {
  std::vector<Word> words;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    if (c == '#') break;
    Word word;
    if (c == '"') {
      const std::size_t end = text.find('"', i + 1);
      if (end == std::string::npos) Fail("a quoted word has no closing quote");
      word.text = text.substr(i + 1, end - i - 1);
      // Both parameter readers look for = only in words without this flag, so "a=b" in quotes
      // stays positional. A quoted value after its key leaves the flag unset, so its key is still
      // found.
      word.quoted = true;
      i = end + 1;
    } else {
      while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '#') {
        // A value may stand between quotes after its key (request1="a b"),
        // the quotes not part of it.
        if (text[i] == '"') {
          const std::size_t end = text.find('"', i + 1);
          if (end == std::string::npos) Fail("a quoted value has no closing quote");
          word.text += text.substr(i + 1, end - i - 1);
          i = end + 1;
          continue;
        }
        word.text += text[i++];
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

Decimal LineReader::Value(const std::string& what, const std::string& key, const std::string& text) const {
  if (text.empty()) Fail(what + ": parameter " + key + " has no value");
  Decimal decimal;
  // Quote's first and last characters are taken off again so that the message reads key=text; this
  // counts on Quote adding one character at each end.
  const std::string quoted = Quote(std::string_view(text).substr(0, kShownBytes));
  const std::string shown = key + "=" + quoted.substr(1, quoted.size() - 2) + (text.size() > kShownBytes ? "..." : "");
  // Fail does not return, so no case runs into the next. The call after the switch answers a
  // result that no case names.
  switch (ReadDecimal(text, decimal)) {
    case ValueFault::kNone: return decimal;
    case ValueFault::kNotANumber: Fail(what + ": " + shown + " is not a number");
    case ValueFault::kComma:
      Fail(what + ": " + shown +
           " holds a comma, which is neither a decimal point nor a thousands separator "
           "here (write 1.5 or 1500)");
    case ValueFault::kTooLarge: Fail(what + ": " + shown + " is out of range: the largest value is about 1.8e308");
    case ValueFault::kTooSmall:
      Fail(what + ": " + shown + " is out of range: the smallest value besides 0 is about 2.2e-308");
  }
  Fail(what + ": " + shown + " is not a number");
}

void LineReader::ModuleParameters(const std::string& owner, const std::vector<Word>& words, std::size_t first,
                                  std::vector<Word>& positional,
                                  std::array<std::optional<std::string>, 3>& requests) const {
  static constexpr const char* kKeys[] = {"request1", "request2", "request3"};
  bool inParameters = false;
  for (std::size_t i = first; i < words.size(); ++i) {
    const Word& word = words[i];
    const std::size_t equals = word.quoted ? std::string::npos : word.text.find('=');
    if (equals == std::string::npos) {
      if (inParameters) Fail(Message({owner, ": ", Quote(word.text), " follows the parameters; nodes come first"}));
      positional.push_back(word);
      continue;
    }
    inParameters = true;
    const std::string key = word.text.substr(0, equals);
    const std::string what = word.fromSetting ? owner + " (" + kSettingOrigin + ")" : owner;
    const auto found = std::find(std::begin(kKeys), std::end(kKeys), key);
    if (found == std::end(kKeys)) {
      Fail(Message({what, " has no parameter ", Quote(key), " (it takes request1, request2 or request3)"}));
    }
    // The key's place in kKeys is its slot: request2 goes to requests[1].
    std::optional<std::string>& text = requests[static_cast<std::size_t>(found - std::begin(kKeys))];
    // The optional tells an empty text from none at all: after request1= the slot is set, so a
    // second request1 is still a repeat.
    if (text) Fail(Message({what, ": parameter ", key, " given twice"}));
    text = word.text.substr(equals + 1);
  }
}

std::map<std::string, double> LineReader::Parameters(const std::string& owner, const std::vector<Word>& words,
                                                     std::size_t first, std::vector<Word>& positional,
                                                     const std::vector<ParameterRule>& rules) const {
  std::map<std::string, double> values;
  bool inParameters = false;
  for (std::size_t i = first; i < words.size(); ++i) {
    const Word& word = words[i];
    const std::size_t equals = word.quoted ? std::string::npos : word.text.find('=');
    if (equals == std::string::npos) {
      if (inParameters) Fail(Message({owner, ": ", Shown(word.text), " follows the parameters; nodes come first"}));
      positional.push_back(word);
      continue;
    }
    inParameters = true;
    const std::string key = word.text.substr(0, equals);
    if (key.empty()) Fail(Message({owner, ": ", Shown(word.text), " is not key=value"}));
    // A value from the command line is named as such, since the line shows another.
    const std::string what = word.fromSetting ? owner + " (" + kSettingOrigin + ")" : owner;
    const ParameterRule* rule = nullptr;
    for (const ParameterRule& candidate : rules) {
      if (key == candidate.key) rule = &candidate;
    }
    if (rule == nullptr) {
      std::string cause = Message({what, " has no parameter ", Shown(key)});
      if (!rules.empty()) {
        std::vector<std::string> keys;
        keys.reserve(rules.size());
        for (const ParameterRule& candidate : rules) keys.push_back(candidate.key);
        cause += " (it takes " + Join(keys, ", ", " or ") + ")";
      }
      Fail(cause);
    }
    if (values.count(key) != 0) Fail(Message({what, ": parameter ", key, " given twice"}));
    const std::string text = word.text.substr(equals + 1);
    const Decimal decimal = Value(what, key, text);
    const double value = decimal.value;
    // The map returned holds only doubles, so the step's exact decimal is kept apart for the
    // sample times; the member is mutable because reading is const.
    if (key == "step") stepDecimal_ = decimal;
    // 0 fails this test but passes kNotNegative: a damper may have d=0, an inertia may not have
    // J=0.
    if (rule->limit == Limit::kPositive && !(value > 0.0)) {
      Fail(Message({what, ": ", key, " must be greater than 0, not ", text}));
    }
    if (rule->limit == Limit::kNotNegative && value < 0.0) {
      Fail(Message({what, ": ", key, " must not be negative, not ", text}));
    }
    values[key] = value;
  }
  // Checked only after all words are read, so a wrong key or value is reported before a missing
  // one. An optional parameter left out has no entry in the map, which the caller has to allow
  // for.
  for (const ParameterRule& rule : rules) {
    if (rule.required && values.count(rule.key) == 0) Fail(Message({owner, " needs the parameter ", rule.key}));
  }
  return values;
}

}  // namespace rg::host
