// Another program started directly, with no shell in between, so that
// nothing in its path or its arguments is ever read as a command: the one
// place where the host starts a process (gnuplot for a plot; on Windows this
// program again for each group of a check). On Windows it is built on the
// wide API alone, so that a path or an argument reaches the program as it
// stands, whatever the system's code page.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rg::host {

// What each pipe to or from a program holds on Windows before its writer
// waits: room for a burst of records or rows while the other side is busy.
inline constexpr std::size_t kProcessPipeBytes = 1u << 20;

// What one of the program's standard streams is connected to.
enum class ProcessStream {
  kInherited,  // this program's own
  kPipe,       // a pipe from (input) or to (output) this program
  kNowhere,    // the null device
};

struct ProcessStart {
  std::filesystem::path program;       // its path; PATH is not searched
  std::vector<std::string> arguments;  // after its own name, UTF-8, each passed as it stands
  ProcessStream input = ProcessStream::kInherited;
  ProcessStream output = ProcessStream::kInherited;
  // Variables set (or replaced) in the program's environment only.
  std::vector<std::pair<std::string, std::string>> environment;
  ProcessStream error = ProcessStream::kInherited;
  // Windows: the program and every process it starts run in a job object
  // of their own, so that Kill and EndOthers end them all, and closing the
  // job (at the latest when this Process goes) ends whatever is left.
  // Ignored elsewhere.
  bool job = false;
  // Windows: when not empty, the name of a variable through which the
  // program gets the write end of one more pipe, inherited (the number of
  // its handle), for records kept apart from what it prints; read with
  // ReadAvailableChannel. Ignored elsewhere.
  std::string channelVariable = {};
};

class Process {
 public:
  Process() = default;
  // Closes the input, waits for the program and closes the output.
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Starts the program; false, with `error` saying why, when it could not be
  // started (or one already runs here).
  bool Start(const ProcessStart& start, std::string& error);

  // Writes all of `text` to the program's input pipe; false when that fails,
  // as it does once the program has stopped reading. A program that ends
  // early never ends this one (no SIGPIPE).
  bool Write(std::string_view text);
  // Ends the program's input.
  void CloseInput();

  // Reads what the program wrote to its output pipe, waiting for it: the
  // bytes read, 0 once the program and everything it started have closed
  // it, -1 on failure.
  std::ptrdiff_t Read(char* buffer, std::size_t size);
  // Reads what has arrived on the output pipe without waiting: the bytes
  // read, 0 when none are there yet, -1 once the pipe has ended or failed.
  // Whatever else holds the pipe's other end (a process the program started),
  // this never waits for it.
  std::ptrdiff_t ReadAvailable(char* buffer, std::size_t size);
  // The same for the standard error's pipe.
  std::ptrdiff_t ReadAvailableError(char* buffer, std::size_t size);
  // The same for the pipe of ProcessStart::channelVariable (Windows; -1
  // elsewhere).
  std::ptrdiff_t ReadAvailableChannel(char* buffer, std::size_t size);

  // Waits at most `limit` for the program to end; true when it has.
  bool WaitFor(std::chrono::milliseconds limit);
  // Stops the program at once, and on Windows every process of its job.
  void Kill();
  // Windows, once the program has ended: ends the processes of its job that
  // are still running a moment later and returns how many there were; -1
  // when it had no job or the job could not tell. Elsewhere -1.
  int EndOthers();
  // Windows: why the program runs without the job it was to have; empty
  // when it has one or none was asked for.
  const std::string& jobProblem() const { return jobProblem_; }
  // Ends its input, waits for the program and returns its exit status: on
  // Windows the exit code's 32 bits; elsewhere 128 when a signal ended it;
  // -1 when no program was started or it could not be waited for.
  int Wait();

 private:
  void CloseOutput();
  std::string jobProblem_;
#if defined(_WIN32)
  void* process_ = nullptr;  // the process's HANDLE
  void* input_ = nullptr;    // the HANDLE of the input pipe's write end
  void* output_ = nullptr;   // the HANDLE of the output pipe's read end
  void* error_ = nullptr;    // the HANDLE of the error pipe's read end
  void* channel_ = nullptr;  // the HANDLE of the channel pipe's read end
  void* job_ = nullptr;      // the HANDLE of its job object
#else
  int process_ = -1;  // the process id, until it has been waited for
  int status_ = -1;   // its exit status once waited for
  int input_ = -1;    // the input pipe's write end
  int output_ = -1;   // the output pipe's read end
  int error_ = -1;    // the error pipe's read end
#endif
};

// The command line of a Windows program: `program` in quotes, as the C
// runtime reads the first word (no escapes; a Windows path holds no quote),
// then each argument written so that the runtime's splitting before wmain
// (and CommandLineToArgvW) gives it back unchanged: in quotes, a quote
// inside escaped with a backslash, and the backslashes before a quote or
// before the closing quote doubled. UTF-8 in, UTF-8 out; the same on every
// platform, so that it can be tested anywhere.
std::string WindowsCommandLine(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace rg::host
