// The CSV the simulation writes: a header line of column heads, then one
// line a sample, every number in the shortest text that reads back to the
// same double. Rows are buffered and handed to the writer in blocks, so
// memory stays the same however long the run.
#pragma once

#include <string>
#include <vector>

#include "kit/output_file.h"
#include "simulate/simulation.h"

namespace rg::host {

class CsvWriter final : public RowSink {
 public:
  // `prefix` starts the message of a failed write ("-o out.csv: ").
  CsvWriter(ByteWriter& out, std::string prefix) : out_(out), prefix_(std::move(prefix)) {}

  void Begin(const std::vector<std::string>& columns) override;
  void Row(const std::vector<double>& values) override;
  // Writes what is buffered, flushes and closes; throws OutputError.
  void Finish();

 private:
  void Flush();

  ByteWriter& out_;
  std::string prefix_;
  std::string buffer_;
};

// A header field in quotes when it holds a separator, a quote or a line break.
std::string CsvField(const std::string& text);

}  // namespace rg::host
