// Where a result (the CSV, the plot) goes: whole or not at all, and nothing
// the path names is ever removed or changed when the run fails.
//
// A regular file, or a path that does not exist yet, is written through a
// temporary file beside it, in the same folder so that the final rename
// stays on one file system; the temporary file is renamed over the target
// only once every byte is written and the file closed without an error, and
// it is removed on every other path. A symbolic link to a file is followed,
// so the link stays and the file it names is replaced. A device, a pipe or a
// socket (a terminal, /dev/null, a process substitution, NUL on Windows) is
// written directly: it cannot be renamed over and must never be removed, and
// a failed write there is an error like any other. A directory, a link to
// one, or a path whose folder does not exist is refused before the run. On
// POSIX systems a run stopped by SIGINT, SIGTERM or SIGHUP removes its
// temporary files too, and a file size limit fails the write (SIGXFSZ is
// ignored) rather than killing the program.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace rg::host {

// An output that cannot be opened, written or put in place. what() is the
// whole message, starting with the path.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bytes out, each failure reported: Write returns false from the first
// failure on, Finish flushes and closes and is false when anything failed.
class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  virtual bool Write(std::string_view bytes) = 0;
  virtual bool Finish() = 0;
  // What went wrong first, as the system says it ("No space left on device").
  virtual std::string Failure() const = 0;
};

class OutputFile {
 public:
  // Classifies `target` and, for a file, creates the temporary file beside
  // it. `role` ("-o", "--plot") starts the messages. Throws OutputError.
  OutputFile(const std::filesystem::path& target, std::string role);
  ~OutputFile();  // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool direct() const { return direct_; }
  const std::filesystem::path& target() const { return target_; }  // symbolic links followed
  // The temporary file, or the target itself when it is written directly.
  const std::filesystem::path& writePath() const { return direct_ ? target_ : temporary_; }

  // A writer to writePath(); throws OutputError when it cannot be opened.
  std::unique_ptr<ByteWriter> OpenWriter();

  // For another program that writes the file itself (gnuplot): our own
  // handle on the temporary file is closed, and its path returned.
  const std::filesystem::path& HandOver();

  // Puts the finished temporary file in the target's place (nothing to do
  // for a direct target). Throws OutputError; the target is then as it was.
  void Commit();

  // "-o out.csv: " and the like, for messages about this output.
  std::string Prefix() const { return role_ + " " + shown_ + ": "; }

 private:
  std::string role_;
  std::string shown_;  // the path as the user gave it
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  bool direct_ = false;
  bool committed_ = false;
  std::FILE* created_ = nullptr;  // the temporary file, open from its creation until OpenWriter
  int liveSlot_ = -1;             // where a stop signal finds the temporary file's path
};

// A writer to a stream the program already has (standard output); the
// stream is flushed, never closed.
std::unique_ptr<ByteWriter> StreamWriter(std::ostream& out);

// Whether standard error is a terminal, where progress redraws one line.
bool StandardErrorIsTerminal();

// True for "-", which names standard output (or input) on the command line.
inline bool IsStandardStream(std::string_view path) { return path == "-"; }

}  // namespace rg::host
