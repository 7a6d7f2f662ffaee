// The program at the other end of the pipe in the pipe tests. It records
// what it was given and how, then ends as it is told:
//
//   pipe_child REPORT HOW ARGUMENTS...
//
// REPORT receives one line "argument[...]" per argument, then, unless HOW is
// "no-read", "input[...]" with every byte of its standard input, and last
// "stdout[discarded]" when its standard output goes nowhere. HOW is a number
// to exit with, "no-read" (exit 7 at once, without reading), or "abort".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 100;
  const std::string how = argv[2];
  std::ofstream report(argv[1], std::ios::binary | std::ios::trunc);
  for (int i = 3; i < argc; ++i) report << "argument[" << argv[i] << "]\n";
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
  report << "input[" << input << "]\n";
  if (StandardOutputDiscarded()) report << "stdout[discarded]\n";
  report.close();
  return std::atoi(how.c_str());
}
