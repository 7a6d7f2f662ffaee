// rotational_host: the reference host of the rotational module interface.
// This file only takes the command line, as UTF-8 on every platform, and
// hands it to the command table (host/command_line.h); `rotational_host
// --help` and each command's --help give the usage and the exit statuses.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/exit_status.h"

#if defined(_WIN32)
#include <windows.h>

#include "kit/windows_text.h"
#endif

namespace {

// Whatever fails outside the commands' own reports (a command line that
// cannot be set up, memory running out, a file system error) ends the
// program with one message and the failure status, never with an uncaught
// exception.
int Run(const std::vector<std::string>& arguments) {
  try {
    return rg::host::RunCommandLine(arguments, std::cout, std::cerr);
  } catch (const std::exception& error) {
    std::cerr << "rotational_host: " << error.what() << '\n';
  } catch (...) {
    std::cerr << "rotational_host: stopped by an unexpected error\n";
  }
  return rg::host::kExitFailed;
}

}  // namespace

#if defined(_WIN32)
// The command line in UTF-16, as Windows keeps it, so that a path holds any
// character whatever the ANSI code page; UTF-8 from here on. A console shows
// the UTF-8 the program writes while it runs, and is given back its own
// code page after.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) arguments.push_back(rg::host::Utf8FromWide(argv[i]));
  const UINT consoleCodePage = GetConsoleOutputCP();
  if (consoleCodePage != 0) (void)SetConsoleOutputCP(CP_UTF8);
  const int status = Run(arguments);
  std::cout.flush();
  std::cerr.flush();
  if (consoleCodePage != 0) (void)SetConsoleOutputCP(consoleCodePage);
  return status;
}
#else
int main(int argc, char** argv) { return Run(std::vector<std::string>(argv, argv + argc)); }
#endif
