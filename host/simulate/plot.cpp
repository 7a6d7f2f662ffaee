#include "simulate/plot.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

#include "kit/platform_paths.h"
#include "kit/text.h"
#include "simulate/csv_writer.h"

namespace rg::host {
namespace {

bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

// A gnuplot string in single quotes, where a quote is written twice and
// nothing else is special (in double quotes a backquote would run a shell
// command). It must hold no line break, which ends it.
std::string GnuplotString(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

// Whether a column holds a node's velocity: module outputs are INSTANCE.OUTPUT
// and node names hold no dot.
bool IsVelocity(const std::string& column) { return column.find('.') == std::string::npos; }

const char* TerminalCommand(PlotFormat format) {
  switch (format) {
    case PlotFormat::kPng:
      return "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) "
             "{ set terminal pngcairo size 960,720 noenhanced } else { set terminal png size 960,720 }\n";
    case PlotFormat::kSvg: return "set terminal svg size 960,720 noenhanced\n";
    case PlotFormat::kPdf:
      return "if (strstrt(GPVAL_TERMINALS, 'pdfcairo') > 0) { set terminal pdfcairo size 10in,7.5in noenhanced } "
             "else { print 'this gnuplot has no pdf terminal (pdfcairo)'; exit status 3 }\n";
  }
  return "";
}

const char* Extension(PlotFormat format) {
  switch (format) {
    case PlotFormat::kPng: return ".png";
    case PlotFormat::kSvg: return ".svg";
    case PlotFormat::kPdf: return ".pdf";
  }
  return "";
}

// Gnuplot's data are sent in blocks of about this size.
constexpr std::size_t kBlockSize = 1 << 16;

}  // namespace

std::string PlotPathProblem(const std::filesystem::path& path, PlotFormat& format) {
  const std::string text = Utf8FromPath(path);
  if (std::any_of(text.begin(), text.end(), IsControl)) {
    return "the path holds a line break or another control character, which gnuplot cannot be given";
  }
  std::string extension = Utf8FromPath(path.extension());
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  if (extension == ".png") {
    format = PlotFormat::kPng;
  } else if (extension == ".svg") {
    format = PlotFormat::kSvg;
  } else if (extension == ".pdf") {
    format = PlotFormat::kPdf;
  } else {
    return "the extension names the format, and " +
           (extension.empty() ? std::string("none is given") : Quote(extension) + " is none") + " of .png, .svg, .pdf";
  }
  return "";
}

PlotWriter::PlotWriter(std::filesystem::path gnuplot, OutputFile& output, PlotFormat format, std::string title)
    : gnuplot_(std::move(gnuplot)), output_(output), format_(format), title_(std::move(title)) {}

void PlotWriter::Failed(const std::string& why) {
  if (error_.empty()) error_ = why;
}

void PlotWriter::Begin(const std::vector<std::string>& columns) {
  columns_ = columns.size();
  velocityColumns_ = static_cast<std::size_t>(std::count_if(columns.begin() + 1, columns.end(), IsVelocity));
  try {
    if (output_.direct()) {
      // A device gets the picture copied in, so that a failed write is seen.
      scratch_.emplace(std::filesystem::temp_directory_path() /
                           (std::string("rotational_host_plot") + Extension(format_)),
                       "--plot");
      drawn_ = scratch_->HandOver();
    } else {
      drawn_ = output_.HandOver();
    }
  } catch (const OutputError& error) {
    return Failed(error.what());
  }
  std::string why;
  // Its standard output goes nowhere: gnuplot writes its picture there when
  // it cannot open the file it was told, and the CSV may be on ours.
  if (!gnuplotProcess_.Start({gnuplot_, {}, ProcessStream::kPipe, ProcessStream::kNowhere, {}}, why)) {
    return Failed(why);
  }
  started_ = true;
  buffer_ += TerminalCommand(format_);
  buffer_ += "set output " + GnuplotString(Utf8FromPath(drawn_)) + "\n";
  buffer_ += "set datafile separator ','\nset key autotitle columnhead noenhanced\nset grid\nset xlabel 't [s]'\n";
  buffer_ += "$data << EOD\n";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i != 0) buffer_ += ',';
    // Heads are ordered as the data are: velocities first, then outputs. A
    // line break would end the data block and let the rest be read as
    // commands, so control characters are shown escaped.
    buffer_ += CsvField(Escaped(columns[i]));
  }
  buffer_ += '\n';
}

void PlotWriter::Row(const std::vector<double>& values) {
  if (!started_ || !error_.empty()) return;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) buffer_ += ',';
    AppendDouble(buffer_, values[i]);
  }
  buffer_ += '\n';
  if (buffer_.size() >= kBlockSize) Send();
}

void PlotWriter::Send() {
  if (!gnuplotProcess_.Write(buffer_)) Failed(Utf8FromPath(gnuplot_) + " stopped reading its data");
  buffer_.clear();
}

bool PlotWriter::Finish(std::string& error) {
  if (started_) {
    buffer_ += "EOD\n";
    const bool outputs = columns_ > velocityColumns_ + 1;
    // Escaped, as a line break would end the string.
    const std::string title = GnuplotString(Escaped(title_));
    if (outputs && velocityColumns_ > 0) buffer_ += "set multiplot layout 2,1 title " + title + " noenhanced\n";
    else buffer_ += "set title " + title + " noenhanced\n";
    if (velocityColumns_ > 0) {
      buffer_ += "set ylabel 'velocity [rad/s]'\nplot for [i=2:" + std::to_string(velocityColumns_ + 1) +
                 "] $data using 1:i with lines lw 2\n";
    }
    if (outputs) {
      buffer_ += "set ylabel 'module outputs'\nplot for [i=" + std::to_string(velocityColumns_ + 2) + ":" +
                 std::to_string(columns_) + "] $data using 1:i with lines lw 2\n";
      if (velocityColumns_ > 0) buffer_ += "unset multiplot\n";
    }
    if (error_.empty()) Send();
    const int status = gnuplotProcess_.Wait();
    if (error_.empty() && status != 0)
      Failed(Utf8FromPath(gnuplot_) + " failed (exit status " + std::to_string(status) + ")");
    std::error_code ignored;
    if (error_.empty() && std::filesystem::file_size(drawn_, ignored) == 0)
      Failed(Utf8FromPath(gnuplot_) + " drew nothing");
  }
  if (error_.empty()) {
    try {
      if (output_.direct()) {
        std::ifstream in(drawn_, std::ios::binary);
        std::ostringstream picture;
        picture << in.rdbuf();
        const std::unique_ptr<ByteWriter> writer = output_.OpenWriter();
        if (!in || !writer->Write(picture.str()) || !writer->Finish()) {
          Failed(output_.Prefix() + "the write failed (" + writer->Failure() + ")");
        }
      } else {
        output_.Commit();
      }
    } catch (const OutputError& failure) {
      Failed(failure.what());
    }
  }
  error = error_;
  return error_.empty();
}

PlotOutcome DrawPlot(const SimulationResult& result, const std::filesystem::path& file, const std::string& title,
                     std::string& error) {
  PlotFormat format = PlotFormat::kPng;
  error = PlotPathProblem(file, format);
  if (!error.empty()) return PlotOutcome::kFailed;
  const auto gnuplot = FindProgram("gnuplot");
  if (!gnuplot) return PlotOutcome::kNoGnuplot;
  try {
    OutputFile output(file, "--plot");
    PlotWriter writer(*gnuplot, output, format, title);
    writer.Begin(result.columns);
    for (const std::vector<double>& row : result.rows) writer.Row(row);
    return writer.Finish(error) ? PlotOutcome::kDrawn : PlotOutcome::kFailed;
  } catch (const OutputError& failure) {
    error = failure.what();
    return PlotOutcome::kFailed;
  }
}

}  // namespace rg::host
