/*
 * Hides what differs between Windows and POSIX systems in finding programs, naming libraries and
 * running a command through a pipe. The branch is chosen when compiling, so callers see one set of
 * functions. A lookup that fails gives an empty path or no value.
 */
#include "host/platform_paths.h"

#include <cstdlib>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace rg::host {

std::filesystem::path ProgramDirectory() {
#if defined(_WIN32)
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A path that does not fit is cut off and the returned length equals the buffer's size, so
    // only a smaller length proves the path whole; otherwise the buffer doubles and the call is
    // repeated.
    if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length)).parent_path();
    buffer.resize(buffer.size() * 2);
  }
#else
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return self.parent_path();
#endif
}

std::optional<std::filesystem::path> FindProgram(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
#if defined(_WIN32)
  constexpr char kSeparator = ';';
  const std::string file = program + ".exe";
#else
  constexpr char kSeparator = ':';
  const std::string& file = program;
#endif
  const std::string entries = path;
  std::size_t start = 0;
  // For "/a:/b", of size 5, the entries start at 0 and 3; the next start, 6, ends the loop.
  while (start <= entries.size()) {
    std::size_t end = entries.find(kSeparator, start);
    if (end == std::string::npos) end = entries.size();
    const std::string directory = entries.substr(start, end - start);
    // POSIX shells read an empty entry as the current directory; here it is skipped.
    if (!directory.empty()) {
      const std::filesystem::path candidate = std::filesystem::path(directory) / file;
      std::error_code error;
      if (std::filesystem::is_regular_file(candidate, error)) {
#if defined(_WIN32)
        return candidate;
#else
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
#endif
      }
    }
    start = end + 1;
  }
  return std::nullopt;
}

const char* LibrarySuffix() {
#if defined(_WIN32)
  return ".dll";
#elif defined(__APPLE__)
  return ".dylib";
#else
  return ".so";
#endif
}

std::string LibraryFileName(const std::string& stem) { return stem + LibrarySuffix(); }

std::FILE* PipeOpen(const std::string& command) {
#if defined(_WIN32)
  return _popen(command.c_str(), "w");
#else
  return popen(command.c_str(), "w");
#endif
}

int PipeClose(std::FILE* pipe) {
#if defined(_WIN32)
  return _pclose(pipe);
#else
  const int status = pclose(pipe);
  if (status == -1) return -1;
  // A program ended by a signal has no exit status, so 128 stands in, which is not 0 and reads as
  // failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
#endif
}

std::string ShellQuote(const std::string& text) {
#if defined(_WIN32)
  return "\"" + text + "\"";
#else
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the string is closed, an escaped quote
      // added and the string reopened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
#endif
}

}  // namespace rg::host
