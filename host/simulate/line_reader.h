// The reading of one netlist line: its words, its parameters against the
// rules of its kind, and the message that names the line when it is wrong.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decimal.h"
#include "element_table.h"
#include "simulate/netlist.h"

namespace rg::host {

struct Word {
  std::string text;
  bool quoted = false;
  bool fromSetting = false;  // put there by a ParameterSetting, not written in the netlist
};

// The longest part of a word a message shows.
constexpr std::size_t kShownBytes = 64;

// A word of the netlist as a message shows it: quoted, and a long one cut
// with "..." after its quote, as a module's long text is.
std::string Shown(std::string_view text);

// A message from its pieces, built in one string.
std::string Message(std::initializer_list<std::string_view> pieces);

// Letters, digits and "_", at least one.
bool IsName(const std::string& text);

class LineReader {
 public:
  LineReader(const std::string& file, int line) : file_(file), line_(line) {}

  [[noreturn]] void Fail(const std::string& cause) const { throw InputError(file_, line_, cause); }

  // A name becomes a column head and a part of messages, so it is short;
  // `owner` starts the message ("damper D1: ") where the name is not the
  // line's own.
  void CheckLength(const std::string& owner, const std::string& name) const;

  // The words of a line up to its comment; a quoted word, or a quoted value
  // after its key, is one word without its quotes.
  std::vector<Word> Split(const std::string& text) const;

  // Reads the value text as the exact decimal it writes.
  Decimal Value(const std::string& what, const std::string& key, const std::string& text) const;

  // A module's words after its name: positional words (the library and the
  // nodes), then the texts that its requests 1-3 answer, request1=TEXT.
  void ModuleParameters(const std::string& owner, const std::vector<Word>& words, std::size_t first,
                        std::vector<Word>& positional, std::array<std::optional<std::string>, 3>& requests) const;

  // Splits the words after the name into positional words and parameters,
  // and reads the parameters against `rules`.
  std::map<std::string, double> Parameters(const std::string& owner, const std::vector<Word>& words, std::size_t first,
                                           std::vector<Word>& positional,
                                           const std::vector<ParameterRule>& rules) const;

  // The latest step= read, for the sample times.
  const Decimal& LastStep() const { return stepDecimal_; }

 private:
  const std::string& file_;
  int line_;
  mutable Decimal stepDecimal_;
};

}  // namespace rg::host
