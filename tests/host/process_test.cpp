// The pipe that feeds a program started without a shell: arguments arrive as
// they were given, nothing in them is read as a command, the input arrives
// byte for byte, and the exit status comes back, also from a program that
// stops reading early.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/platform_paths.h"

namespace rg::host {
namespace {

// A report file of the child's, removed when the test ends.
class PipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Another run of these tests may share the folder.
    report_ = std::filesystem::temp_directory_path() /
              ("rg_pipe_" + std::string(test->name()) + "_" + std::to_string(std::random_device{}()) + ".txt");
    std::filesystem::remove(report_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove(report_, ignored);
  }

  std::vector<std::string> ChildArguments(const std::string& how, const std::vector<std::string>& extra) const {
    std::vector<std::string> arguments = {report_.string(), how};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
  }

  std::string Report() const {
    std::ifstream in(report_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path report_;
};

TEST_F(PipeTest, ArgumentsArriveAsGivenWithNothingReadAsACommand) {
  const std::vector<std::string> arguments = {
      "plain",
      "two words",
      "",
      "quote\"inside",
      "back\\slash",
      "trailing backslash\\",
      "backslashes then a quote \\\\\"",
      "$HOME `echo run` $(echo run) ; echo run | cat & 'single' %PATH% ^ < >",
  };
  ProgramPipe pipe;
  std::string error;
  ASSERT_TRUE(pipe.Open(RG_PIPE_CHILD, ChildArguments("0", arguments), error)) << error;
  EXPECT_TRUE(pipe.Write(""));
  EXPECT_EQ(pipe.Close(), 0);
  std::string expected;
  for (const std::string& argument : arguments) expected += "argument[" + argument + "]\n";
  expected += "input[]\nstdout[discarded]\n";
  EXPECT_EQ(Report(), expected);
}

TEST_F(PipeTest, InputArrivesByteForByteAndEndsAtClose) {
  std::string input = std::string("line\r\nnul \0 here\n", 17) + "'; EOD\n";
  for (int i = 0; input.size() < (1u << 20); ++i) input += "row " + std::to_string(i) + ",0.5\n";
  ProgramPipe pipe;
  std::string error;
  ASSERT_TRUE(pipe.Open(RG_PIPE_CHILD, ChildArguments("0", {}), error)) << error;
  // In two pieces: the input ends at Close, not at the end of a write.
  EXPECT_TRUE(pipe.Write(std::string_view(input).substr(0, 100)));
  EXPECT_TRUE(pipe.Write(std::string_view(input).substr(100)));
  EXPECT_EQ(pipe.Close(), 0);
  EXPECT_TRUE(Report() == "input[" + input + "]\nstdout[discarded]\n")
      << "the report holds " << Report().size() << " bytes";
}

TEST_F(PipeTest, CloseReturnsTheExitStatus) {
  for (const int status : {0, 1, 3, 255}) {
    SCOPED_TRACE(status);
    ProgramPipe pipe;
    std::string error;
    ASSERT_TRUE(pipe.Open(RG_PIPE_CHILD, ChildArguments(std::to_string(status), {}), error)) << error;
    EXPECT_EQ(pipe.Close(), status);
    // Once closed, there is no program to ask.
    EXPECT_EQ(pipe.Close(), -1);
    EXPECT_FALSE(pipe.Write("late"));
  }
}

#if !defined(_WIN32)
TEST_F(PipeTest, AProgramEndedByASignalGives128) {
  ProgramPipe pipe;
  std::string error;
  ASSERT_TRUE(pipe.Open(RG_PIPE_CHILD, ChildArguments("abort", {}), error)) << error;
  EXPECT_EQ(pipe.Close(), 128);
}
#endif

TEST_F(PipeTest, AProgramThatStopsReadingFailsTheWriteAndLeavesUsRunning) {
  ProgramPipe pipe;
  std::string error;
  ASSERT_TRUE(pipe.Open(RG_PIPE_CHILD, ChildArguments("no-read", {}), error)) << error;
  // Far more than a pipe holds: the write can only end when the program has
  // gone, and must then fail instead of ending this process.
  EXPECT_FALSE(pipe.Write(std::string(std::size_t{8} << 20, 'x')));
  EXPECT_EQ(pipe.Close(), 7);
}

TEST_F(PipeTest, GoingOutOfScopeWaitsForTheProgram) {
  {
    ProgramPipe pipe;
    std::string error;
    ASSERT_TRUE(pipe.Open(RG_PIPE_CHILD, ChildArguments("0", {"done"}), error)) << error;
    EXPECT_TRUE(pipe.Write("all of it"));
  }
  EXPECT_EQ(Report(), "argument[done]\ninput[all of it]\nstdout[discarded]\n");
}

TEST_F(PipeTest, AMissingProgramIsNotStarted) {
  const std::filesystem::path missing = std::filesystem::path(RG_PIPE_CHILD).parent_path() / "no_such_program";
  ProgramPipe pipe;
  std::string error;
  EXPECT_FALSE(pipe.Open(missing, {}, error));
  EXPECT_NE(error.find(missing.string()), std::string::npos) << error;
  EXPECT_FALSE(pipe.Write("nobody reads"));
  EXPECT_EQ(pipe.Close(), -1);
}

TEST_F(PipeTest, ASecondOpenWhileTheFirstRunsIsRefused) {
  ProgramPipe pipe;
  std::string error;
  ASSERT_TRUE(pipe.Open(RG_PIPE_CHILD, ChildArguments("4", {}), error)) << error;
  EXPECT_FALSE(pipe.Open(RG_PIPE_CHILD, ChildArguments("5", {}), error));
  EXPECT_EQ(pipe.Close(), 4);
}

}  // namespace
}  // namespace rg::host
