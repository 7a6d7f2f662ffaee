// The Windows command line, written the same on every platform so that it
// can be tested anywhere; each platform's process layer is a file of its
// own (process_windows.cpp, process_posix.cpp).
#include "kit/process.h"

namespace rg::host {

std::string WindowsCommandLine(const std::string& program, const std::vector<std::string>& arguments) {
  std::string line = "\"" + program + "\"";
  for (const std::string& argument : arguments) {
    line += " \"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
      backslashes = 0;
      line += c;
    }
    line.append(2 * backslashes, '\\');
    line += '"';
  }
  return line;
}

}  // namespace rg::host
