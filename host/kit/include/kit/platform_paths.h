// The few things about the running system the host needs beyond the standard
// library, one implementation per platform.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rg::host {

// The folder that holds this program; empty when the system will not say.
std::filesystem::path ProgramDirectory();

// The folders where a module named by its bare name is looked for after the
// netlist's own: this program's folder, where the build puts the modules,
// and on Linux the module folder of an installed tree, lib/rotational-ground/
// beside its bin/. Empty
// when the system will not say where this program is.
std::vector<std::filesystem::path> ProgramModuleFolders();

// The full path of `program` ("gnuplot") found on PATH, with the platform's
// program suffix; nothing when it is not installed.
std::optional<std::filesystem::path> FindProgram(const std::string& program);

// The file name suffix of a library on this platform: ".so" or ".dll".
const char* LibrarySuffix();

// A program started directly, with no shell in between, so that nothing in
// its path or its arguments is ever read as a command. Its standard input is
// a pipe written from here; its standard output goes nowhere (gnuplot writes
// its picture there when it cannot open the file it was told, and the CSV
// may be on ours); its standard error is ours. Closes and waits for the
// program when it goes out of scope unclosed.
class ProgramPipe {
 public:
  ProgramPipe() = default;
  ~ProgramPipe();
  ProgramPipe(const ProgramPipe&) = delete;
  ProgramPipe& operator=(const ProgramPipe&) = delete;

  // Starts `program`, a path as FindProgram gives it (PATH is not searched
  // again), with `arguments` after its own name, each passed as it stands.
  // False, with `error` saying why, when it could not be started.
  bool Open(const std::filesystem::path& program, const std::vector<std::string>& arguments, std::string& error);

  // Writes all of `text` to the program's standard input; false when that
  // fails, as it does once the program has stopped reading. A program that
  // ends early never ends this one (no SIGPIPE).
  bool Write(std::string_view text);

  // Ends the program's input, waits for it and returns its exit status: -1
  // when no program was started or it could not be waited for, 128 when a
  // signal ended it.
  int Close();

 private:
#if defined(_WIN32)
  void* process_ = nullptr;  // the process's HANDLE
  void* input_ = nullptr;    // the HANDLE of the pipe's write end
#else
  int process_ = -1;  // the process id
  int input_ = -1;    // the pipe's write end
#endif
};

}  // namespace rg::host
