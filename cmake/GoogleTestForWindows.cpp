// Compiled into each Windows test program that uses gtest_main: stdout and
// stderr in binary mode, so that CTest reads "\n" line ends from
// --gtest_list_tests, not the "\r\n" of the runtime's text mode.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

struct BinaryStandardStreams {
  BinaryStandardStreams() noexcept {
    (void)_setmode(_fileno(stdout), _O_BINARY);
    (void)_setmode(_fileno(stderr), _O_BINARY);
  }
};

const BinaryStandardStreams binaryStandardStreams;

}  // namespace
