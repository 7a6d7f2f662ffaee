/*
 * Gathers CSV text in a buffer and hands it to the output in blocks, throwing OutputError when a
 * write fails. Rows short of a block wait in the buffer, so Finish has to follow the last row.
 */
#include "simulate/csv_writer.h"

#include "kit/text.h"

namespace rg::host {
namespace {

// Large enough that the writes cost nothing beside the solve, small enough
// to be no memory at all.
constexpr std::size_t kBlockSize = 1 << 16;

}  // namespace

std::string CsvField(const std::string& text) {
  // Only these characters need quoting; a quote inside is doubled, so a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

void CsvWriter::Begin(const std::vector<std::string>& columns) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i != 0) buffer_ += ',';
    buffer_ += CsvField(columns[i]);
  }
  buffer_ += '\n';
}

void CsvWriter::Row(const std::vector<double>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) buffer_ += ',';
    AppendDouble(buffer_, values[i]);
  }
  buffer_ += '\n';
  // Checked after a whole row, so a block may exceed 65536 bytes but ends on a row's end.
  if (buffer_.size() >= kBlockSize) Flush();
}

void CsvWriter::Flush() {
  if (buffer_.empty()) return;
  if (!out_.Write(buffer_)) throw OutputError(prefix_ + "the write failed (" + out_.Failure() + ")");
  buffer_.clear();
}

void CsvWriter::Finish() {
  Flush();
  if (!out_.Finish()) throw OutputError(prefix_ + "the write failed (" + out_.Failure() + ")");
}

}  // namespace rg::host
