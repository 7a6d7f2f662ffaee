// The plot script gnuplot reads: text that reaches it from outside (the
// netlist's path as the title, module output names as column heads, the PNG
// path) can end a string or the data block only with a line break, and must
// never get a line of its own read as a command.
#include "simulate/plot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "kit/platform_paths.h"
#include "missing_tool.h"

namespace rg::host {
namespace {

class PlotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Another run of these tests may share the folder.
    folder_ = std::filesystem::temp_directory_path() /
              ("rg_plot_" + std::string(test->name()) + "_" + std::to_string(std::random_device{}()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // A run of two samples: time, one node, one module output named `output`.
  static SimulationResult Result(const std::string& output) {
    SimulationResult result;
    result.columns = {"time", "shaft", "G1." + output};
    result.rows = {{0.0, 0.0, 0.0}, {1.0, 2.0, 0.5}};
    return result;
  }

  std::filesystem::path folder_;
};

bool IsPng(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  char head[8] = {};
  in.read(head, sizeof head);
  return in.gcount() == 8 && std::string(head, 8) == "\x89PNG\r\n\x1a\n";
}

TEST_F(PlotTest, APngPathWithAControlCharacterIsRefusedBeforeGnuplotIsAsked) {
  for (const char* name : {"a\nb.png", "a\rb.png", "a\tb.png", "a\x1b[2Jb.png"}) {
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_EQ(DrawPlot(Result("M"), folder_ / name, "run.net", error), PlotOutcome::kFailed);
    EXPECT_EQ(error, "the path holds a line break or another control character, which gnuplot cannot be given");
  }
}

TEST_F(PlotTest, LineBreaksInTitleAndColumnHeadsRunNothing) {
#if defined(_WIN32)
  // Debian carries no gnuplot for Windows, so the Windows leg cannot install
  // one; the script is the same text on both systems, and the Linux legs
  // draw it. Starting a program on a pipe has its own Windows test.
  if (!FindProgram("gnuplot")) GTEST_SKIP() << "no gnuplot for Windows on this machine";
#else
  if (!FindProgram("gnuplot")) RG_SKIP_FOR_MISSING_TOOL("gnuplot is not installed (Debian package gnuplot-nox)");
#endif
  // Were the lines after a break read as commands, gnuplot would end at once
  // with the status the line names: 21 from the title, which would leave its
  // string, 22 from the column head, which would end the data block.
  const std::string title = "run.net'\nexit status 21\n#";
  const std::string output = "M\nEOD\nexit status 22\n";
  // Quotes in the PNG path are written twice, so the file lands where asked.
  const std::filesystem::path png = folder_ / "it's drawn.png";
  std::string error;
  EXPECT_EQ(DrawPlot(Result(output), png, title, error), PlotOutcome::kDrawn) << error;
  EXPECT_TRUE(IsPng(png));
}

}  // namespace
}  // namespace rg::host
