#include "simulate/pwl_table.h"

#include "kit/text.h"
#include "line_reader.h"
#include "netlist_input.h"
#include "simulate/line_splitter.h"
#include "simulate/netlist.h"

namespace rg::host {
namespace {

const InputBound kPwlFileBound = {kMaxPwlFileBytes, "a pwl file"};

std::string_view Trimmed(std::string_view text) {
  // Text of nothing but blanks gives an empty view, which callers test for.
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// The rows of a table, line by line.
class TableReader {
 public:
  // Keeps a reference, so the name has to outlive the reader.
  explicit TableReader(const std::string& file) : file_(file) {}

  void Line(std::string_view text) {
    ++line_;
    // A byte-order mark, which spreadsheets write first, is no part of the text.
    if (line_ == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (Trimmed(text).empty()) return;
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos) {
      throw InputError(file_, line_, "a row is TIME,VALUE, not " + Shown(text));
    }
    Corner corner{};
    const std::string cause = ReadCorner(text.substr(0, comma), text.substr(comma + 1), corners_, corner);
    if (!cause.empty()) throw InputError(file_, line_, cause);
    corners_.push_back(corner);
  }

  // Moves the corners out, so it is the last call on a reader.
  std::vector<Corner> Finish() {
    if (corners_.empty()) throw InputError(file_, 0, "holds no row TIME,VALUE");
    return std::move(corners_);
  }

 private:
  const std::string& file_;
  int line_ = 0;
  std::vector<Corner> corners_;
};

}  // namespace

// Returns the cause of a fault, or an empty string if there is none. `corner` may be filled in
// even when its time is then refused, so it counts only with an empty cause.
std::string ReadCorner(std::string_view timeText, std::string_view valueText, const std::vector<Corner>& before,
                       Corner& corner) {
  const std::pair<const char*, std::string_view> fields[] = {{"time", Trimmed(timeText)},
                                                             {"value", Trimmed(valueText)}};
  double read[2] = {0.0, 0.0};
  for (std::size_t f = 0; f < 2; ++f) {
    const auto& [name, text] = fields[f];
    if (text.empty()) return std::string("the ") + name + " is empty";
    Decimal decimal;
    const ValueFault fault = ReadDecimal(std::string(text), decimal);
    if (fault != ValueFault::kNone) return std::string(name) + " " + Shown(text) + ValueFaultCause(fault);
    read[f] = decimal.value;
  }
  corner = {read[0], read[1]};
  if (corner.time < 0.0) return "time " + Shown(fields[0].second) + " must not be negative";
  // An equal time is refused as well as an earlier one: after a corner at 1 s, another at 1 s
  // fails. PiecewiseLinear divides by the time between neighbouring corners, which must therefore
  // not be 0.
  if (!before.empty() && (corner.time <= before.back().time || SameInstant(corner.time, before.back().time))) {
    return "time " + Shown(fields[0].second) + " does not come after the corner before it, at " +
           FormatDouble(before.back().time) + " s";
  }
  return {};
}

std::vector<Corner> ReadPwlTable(std::string_view text, const std::string& file) {
  TableReader table(file);
  const auto read = [&table](std::string_view line) { table.Line(line); };
  LineSplitter lines;
  lines.Feed(text, read);
  lines.Finish(read);
  return table.Finish();
}

std::vector<Corner> ReadPwlFile(const std::filesystem::path& path, const std::string& file) {
  std::vector<std::string> blocks = ReadBoundedFile(path, file, kPwlFileBound);
  TableReader table(file);
  // One reader and one splitter serve all blocks, so line numbers and the order of times carry on
  // from block to block.
  const auto read = [&table](std::string_view line) { table.Line(line); };
  LineSplitter lines;
  for (std::string& block : blocks) {
    lines.Feed(block, read);
    // Frees the block's memory as soon as it is read, which clear() need not do, so the text
    // shrinks while the corners grow.
    std::string().swap(block);
  }
  lines.Finish(read);
  return table.Finish();
}

}  // namespace rg::host
