#include "cli/sweep_plan.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

#include "kit/text.h"

namespace rg::host {
namespace {

constexpr const char* kSweepOption = "--sweep";
constexpr const char* kSweepForms = "ELEMENT.PARAM=V1,V2,... or ELEMENT.PARAM=FROM:TO:COUNT[:log]";
// A value that holds commas or colons of its own, as a list of pwl corners or
// a path does, is written in brackets.
constexpr char kOpen = '[';
constexpr char kClose = ']';
constexpr const char* kBracketHint = "a value that holds a comma or a colon goes in brackets, as in [0:0,1:2]";

[[noreturn]] void Refuse(const std::string& text, const std::string& cause) {
  throw SweepError(std::string(kSweepOption) + " " + text + ": " + cause);
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// A range's value in 15 significant digits: the decimal the user meant where
// binary arithmetic lands an ulp beside it (50m:200m:4 gives 0.15, not
// 0.15000000000000002).
constexpr int kRangeDigits = 15;

std::string ValueText(double value) {
  std::array<char, 32> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                          std::chars_format::general, kRangeDigits);
  return error == std::errc() ? std::string(buffer.data(), end) : std::string();
}

double RangeEnd(const std::string& text, const std::string& part, const char* name) {
  const std::optional<double> value = ReadValue(part);
  if (!value) Refuse(text, name + (" " + Quote(part)) + " is not a value (e.g. 2.5m or 1e-3)");
  return *value;
}

std::vector<std::string> RangeValues(const std::string& text, const std::string& range) {
  const std::vector<std::string> parts = Split(range, ':');
  if (parts.size() != 3 && parts.size() != 4) {
    Refuse(text, std::string("is none of ") + kSweepForms + " (" + kBracketHint + ")");
  }
  const bool logarithmic = parts.size() == 4;
  if (logarithmic && parts[3] != "log") Refuse(text, "a range ends in its COUNT, or in :log, not " + Quote(parts[3]));
  const double from = RangeEnd(text, parts[0], "FROM");
  const double to = RangeEnd(text, parts[1], "TO");
  std::size_t count = 0;
  const std::string& countText = parts[2];
  const auto [end, error] = std::from_chars(countText.data(), countText.data() + countText.size(), count);
  if (countText.empty() || error != std::errc() || end != countText.data() + countText.size() || count < 2 ||
      count > kMaxSweepValues) {
    Refuse(text, "COUNT must be a whole number from 2 to " + std::to_string(kMaxSweepValues) + ", not " +
                     Quote(countText) + " (one value is written as it is)");
  }
  if (logarithmic && !(from * to > 0.0)) {
    Refuse(text, "a log range needs FROM and TO of one sign, neither of them 0");
  }
  std::vector<std::string> values;
  values.reserve(count);
  const double last = static_cast<double>(count - 1);
  for (std::size_t i = 0; i < count; ++i) {
    // Both ends are the values written; between them, the product before the
    // division, which stays nearer the decimal meant.
    const double step = static_cast<double>(i);
    double value = i == 0 ? from : i + 1 == count ? to : 0.0;
    if (i != 0 && i + 1 != count) {
      value = logarithmic ? from * std::pow(to / from, step / last) : from + (to - from) * step / last;
    }
    values.push_back(ValueText(value));
  }
  return values;
}

// Where the bracket that opens at `open` is closed, the brackets within it
// paired on the way; npos when it is never closed.
std::size_t ClosingBracket(const std::string& list, std::size_t open) {
  std::size_t depth = 0;
  for (std::size_t i = open; i < list.size(); ++i) {
    if (list[i] == kOpen) ++depth;
    if (list[i] == kClose && --depth == 0) return i;
  }
  return std::string::npos;
}

// A list's values, split at its commas: a value that opens with a bracket
// is what it encloses, up to the bracket that closes it, commas and colons
// within it included.
std::vector<std::string> ListValues(const std::string& text, const std::string& list) {
  std::vector<std::string> values;
  for (std::size_t start = 0;;) {
    const std::string number = "value " + std::to_string(values.size() + 1) + " of the list";
    std::size_t end = 0;
    if (start < list.size() && list[start] == kOpen) {
      const std::size_t close = ClosingBracket(list, start);
      if (close == std::string::npos) {
        Refuse(text, number + " opens a bracket that nothing closes: " + Quote(list.substr(start)));
      }
      end = close + 1;
      if (end < list.size() && list[end] != ',') {
        Refuse(text, number + ", " + Quote(list.substr(start, end - start)) + ", is followed by " +
                         Quote(list.substr(end)) + " where a comma or the end belongs");
      }
      values.push_back(list.substr(start + 1, close - start - 1));
    } else {
      end = std::min(list.find(',', start), list.size());
      values.push_back(list.substr(start, end - start));
    }
    if (values.back().empty()) Refuse(text, "a value of the list is empty (" + number + ")");
    if (values.size() > kMaxSweepValues) {
      Refuse(text, "lists more than " + std::to_string(kMaxSweepValues) + " values");
    }
    if (end == list.size()) return values;
    start = end + 1;
  }
}

}  // namespace

Sweep ParseSweep(const std::string& text) {
  ParameterSetting setting;
  try {
    setting = ParseParameterSetting(text);
  } catch (const InputError&) {
    Refuse(text, std::string("is not ") + kSweepForms + " (e.g. J1.J=1,2,4 or D1.d=1m:10m:4:log)");
  }
  Sweep sweep;
  sweep.element = setting.element;
  sweep.key = setting.key;
  sweep.text = text;
  const std::string& values = setting.value;
  if (values.front() != kOpen && values.find(':') != std::string::npos && values.find(',') == std::string::npos) {
    sweep.values = RangeValues(text, values);
    return sweep;
  }
  sweep.values = ListValues(text, values);
  return sweep;
}

SweepPlan::SweepPlan(std::vector<Sweep> sweeps, const std::vector<ParameterSetting>& settings)
    : sweeps_(std::move(sweeps)) {
  for (std::size_t s = 0; s < sweeps_.size(); ++s) {
    const Sweep& sweep = sweeps_[s];
    for (std::size_t earlier = 0; earlier < s; ++earlier) {
      if (sweeps_[earlier].Name() == sweep.Name()) {
        Refuse(sweep.text, "sweeps " + sweep.Name() + ", which " + sweeps_[earlier].text + " sweeps already");
      }
    }
    for (const ParameterSetting& setting : settings) {
      if (setting.element == sweep.element && setting.key == sweep.key) {
        Refuse(sweep.text, "sweeps " + sweep.Name() + ", which --set gives one value; give it one or the other");
      }
    }
    if (points_ > kMaxSweepPoints / sweep.values.size()) {
      Refuse(sweep.text, "the grid of the sweeps holds more than " + std::to_string(kMaxSweepPoints) + " points");
    }
    points_ *= sweep.values.size();
  }
}

std::vector<std::string> SweepPlan::Values(std::size_t point) const {
  std::vector<std::string> values(sweeps_.size());
  std::size_t rest = point - 1;
  for (std::size_t s = sweeps_.size(); s-- > 0;) {
    const std::vector<std::string>& choices = sweeps_[s].values;
    values[s] = choices[rest % choices.size()];
    rest /= choices.size();
  }
  return values;
}

std::vector<ParameterSetting> SweepPlan::Settings(std::size_t point) const {
  const std::vector<std::string> values = Values(point);
  std::vector<ParameterSetting> settings;
  settings.reserve(sweeps_.size());
  for (std::size_t s = 0; s < sweeps_.size(); ++s) settings.push_back({sweeps_[s].element, sweeps_[s].key, values[s]});
  return settings;
}

}  // namespace rg::host
