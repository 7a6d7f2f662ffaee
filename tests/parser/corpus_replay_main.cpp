// Runs the parser's fuzz target over every file of its corpus, so that the
// seeds and every finding kept beside them are checked by any compiler, not
// only by a fuzzing build. Exits non-zero when the folder holds no file; a
// difference aborts inside the target, naming the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  std::error_code error;
  std::filesystem::directory_iterator files(argv[1], error);
  if (error) {
    std::fprintf(stderr, "cannot read %s: %s\n", argv[1], error.message().c_str());
    return 2;
  }
  std::size_t replayed = 0;
  for (const auto& entry : files) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ++replayed;
  }
  std::printf("%zu corpus files replayed\n", replayed);
  return replayed > 0 ? 0 : 1;
}
