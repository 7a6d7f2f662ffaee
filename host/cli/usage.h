// A command line that is wrong, said as one rule ("--every must be at least
// 1"), and the validators that find it while CLI11 reads the options. The
// program prints the rule and exits with kExitUsage.
#pragma once

#include <CLI/CLI.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace rg::host {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The rules, worded once for the validators and for the commands that are
// called without a command line (the tests).
std::string AtLeastRule(const std::string& option, long long least);
std::string OneOfRule(const std::string& option, const std::vector<std::string>& words, const std::string& given);
std::string PositiveRule(const std::string& option, const std::string& given);

// A whole number of at least `least`.
CLI::Validator WholeNumberAtLeast(const std::string& option, long long least);
// A number of seconds more than 0 and at most `most`.
CLI::Validator SecondsUpTo(const std::string& option, double most);
// A finite number above 0.
CLI::Validator PositiveNumber(const std::string& option);
// One of `words`.
CLI::Validator OneOf(const std::string& option, const std::vector<std::string>& words);

// The word of `words` nearest to `word` by edits (a letter added, dropped,
// changed, or two swapped), when it is near enough to be what was meant;
// empty otherwise.
std::string NearestWord(const std::string& word, const std::vector<std::string>& words);

}  // namespace rg::host
