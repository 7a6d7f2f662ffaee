// The program at the other end of the pipe in the pipe tests. It records
// what it was given and how, then ends as it is told:
//
//   pipe_child REPORT HOW ARGUMENTS...
//
// REPORT receives one line "argument[...]" per argument, then, unless HOW is
// "no-read", "input[...]" with every byte of its standard input, and last
// "stdout[discarded]" when its standard output goes nowhere, and
// "environment[...]" with RG_PIPE_CHILD_VALUE when that is set. HOW is a
// number to exit with, "no-read" (exit 7 at once, without reading), "abort",
// "echo" (its input copied to its standard output, then exit 0), or, on
// Windows, "channel" (its input copied to the pipe whose handle
// RG_PIPE_CHILD_CHANNEL names, then exit 0; 9 when it cannot). On Windows it
// takes its arguments through wmain, as the host does, and records them in
// UTF-8.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#else
#include <sys/stat.h>
#endif

namespace {

bool StandardOutputDiscarded() {
#if defined(_WIN32)
  // NUL is a character device that is no console.
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) == FILE_TYPE_CHAR &&
         GetConsoleMode(out, &mode) == 0;
#else
  struct stat out {};
  struct stat null {};
  return fstat(1, &out) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(out.st_mode) && out.st_rdev == null.st_rdev;
#endif
}

#if defined(_WIN32)
std::string Utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
  if (size > 0) (void)WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
  utf8.resize(utf8.size() - 1);
  return utf8;
}

std::string Value() {
  const wchar_t* value = _wgetenv(L"RG_PIPE_CHILD_VALUE");
  return value == nullptr ? std::string() : Utf8(value);
}
#else
std::string Value() {
  const char* value = std::getenv("RG_PIPE_CHILD_VALUE");
  return value == nullptr ? std::string() : std::string(value);
}
#endif

int Run(const std::vector<std::string>& argv) {
  if (argv.size() < 3) return 100;
  const std::string& how = argv[2];
  const std::u8string reportPath(argv[1].begin(), argv[1].end());
  std::ofstream report(std::filesystem::path(reportPath), std::ios::binary | std::ios::trunc);
  for (std::size_t i = 3; i < argv.size(); ++i) report << "argument[" << argv[i] << "]\n";
  if (!Value().empty()) report << "environment[" << Value() << "]\n";
  if (how == "no-read") return 7;
  if (how == "abort") std::abort();

#if defined(_WIN32)
  (void)_setmode(_fileno(stdin), _O_BINARY);  // bytes as sent: no line-end translation
#endif
  std::string input;
  char buffer[4096];
  for (;;) {
    const std::size_t count = std::fread(buffer, 1, sizeof buffer, stdin);
    input.append(buffer, count);
    if (count < sizeof buffer) break;
  }
  if (how == "echo") {
#if defined(_WIN32)
    (void)_setmode(_fileno(stdout), _O_BINARY);
#endif
    (void)std::fwrite(input.data(), 1, input.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
#if defined(_WIN32)
  if (how == "channel") {
    const wchar_t* number = _wgetenv(L"RG_PIPE_CHILD_CHANNEL");
    if (number == nullptr) return 9;
    const auto channel = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(number, nullptr, 10)));
    DWORD written = 0;
    const bool sent = WriteFile(channel, input.data(), static_cast<DWORD>(input.size()), &written, nullptr) != 0 &&
                      written == input.size();
    return sent ? 0 : 9;
  }
#endif
  report << "input[" << input << "]\n";
  if (StandardOutputDiscarded()) report << "stdout[discarded]\n";
  report.close();
  return std::atoi(how.c_str());
}

}  // namespace

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(Utf8(argv[i]));
  return Run(arguments);
}
#else
int main(int argc, char** argv) { return Run(std::vector<std::string>(argv, argv + argc)); }
#endif
