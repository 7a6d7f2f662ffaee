// A program started without a shell, through the one process layer:
// arguments arrive as they were given (UTF-8 beyond any code page too, read
// back by the rules the program's wmain or main splits its command line
// by), nothing in them is read as a command, the input arrives byte for
// byte, the output comes back, the environment gets what was set, and the
// exit status comes back, also from a program that stops reading early or
// is stopped.
#include "kit/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kit/platform_paths.h"

namespace rg::host {
namespace {

// A report file of the child's, removed when the test ends.
class ProcessTest : public ::testing::Test {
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

  // pipe_child with its input on a pipe and its output nowhere.
  ProcessStart Child(const std::string& how, const std::vector<std::string>& extra = {}) const {
    ProcessStart start;
    start.program = PathFromUtf8(RG_PIPE_CHILD);
    start.arguments = {Utf8FromPath(report_), how};
    start.arguments.insert(start.arguments.end(), extra.begin(), extra.end());
    start.input = ProcessStream::kPipe;
    start.output = ProcessStream::kNowhere;
    return start;
  }

  std::string Report() const {
    std::ifstream in(report_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path report_;
};

TEST(WindowsCommandLine, QuotesEachArgumentSoThatTheRuntimeSplitsItBack) {
  struct Case {
    std::string argument;
    std::string written;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"two words", "\"two words\""},
      {"", "\"\""},
      {"quote\"inside", "\"quote\\\"inside\""},
      {"back\\slash", "\"back\\slash\""},
      {"trailing backslash\\", "\"trailing backslash\\\\\""},
      {"backslashes then a quote \\\\\"", "\"backslashes then a quote \\\\\\\\\\\"\""},
      {"R\xc3\xb6tational Tools", "\"R\xc3\xb6tational Tools\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(WindowsCommandLine("C:\\Program Files\\x.exe", {c.argument}),
              "\"C:\\Program Files\\x.exe\" " + c.written);
  }
}

TEST_F(ProcessTest, ArgumentsArriveAsGivenWithNothingReadAsACommand) {
  const std::vector<std::string> arguments = {
      "plain",
      "two words",
      "",
      "quote\"inside",
      "back\\slash",
      "trailing backslash\\",
      "backslashes then a quote \\\\\"",
      "$HOME `echo run` $(echo run) ; echo run | cat & 'single' %PATH% ^ < >",
      // Beyond every single-byte code page: a narrow command line would lose them.
      "R\xc3\xb6tational Tools \xce\xa9 \xe2\x82\xac \xe6\xbc\xa2",
  };
  Process process;
  std::string error;
  ASSERT_TRUE(process.Start(Child("0", arguments), error)) << error;
  EXPECT_TRUE(process.Write(""));
  EXPECT_EQ(process.Wait(), 0);
  std::string expected;
  for (const std::string& argument : arguments) expected += "argument[" + argument + "]\n";
  expected += "input[]\nstdout[discarded]\n";
  EXPECT_EQ(Report(), expected);
}

TEST_F(ProcessTest, InputArrivesByteForByteAndEndsAtWait) {
  std::string input = std::string("line\r\nnul \0 here\n", 17) + "'; EOD\n";
  for (int i = 0; input.size() < (1u << 20); ++i) input += "row " + std::to_string(i) + ",0.5\n";
  Process process;
  std::string error;
  ASSERT_TRUE(process.Start(Child("0"), error)) << error;
  // In two pieces: the input ends when it is closed, not at the end of a write.
  EXPECT_TRUE(process.Write(std::string_view(input).substr(0, 100)));
  EXPECT_TRUE(process.Write(std::string_view(input).substr(100)));
  EXPECT_EQ(process.Wait(), 0);
  EXPECT_TRUE(Report() == "input[" + input + "]\nstdout[discarded]\n")
      << "the report holds " << Report().size() << " bytes";
}

TEST_F(ProcessTest, OutputComesBackThroughItsPipe) {
  ProcessStart start = Child("echo");
  start.output = ProcessStream::kPipe;
  const std::string input = std::string("through\r\nand \0 back\n", 20);
  Process process;
  std::string error;
  ASSERT_TRUE(process.Start(start, error)) << error;
  EXPECT_TRUE(process.Write(input));
  process.CloseInput();
  std::string output;
  char buffer[7];
  for (std::ptrdiff_t got = 0; (got = process.Read(buffer, sizeof buffer)) > 0;) {
    output.append(buffer, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(output, input);
  EXPECT_EQ(process.Wait(), 0);
}

TEST_F(ProcessTest, ReadingWhatHasArrivedNeverWaits) {
  ProcessStart start = Child("echo");
  start.output = ProcessStream::kPipe;
  Process process;
  std::string error;
  ASSERT_TRUE(process.Start(start, error)) << error;
  char buffer[64];
  // It echoes nothing before its input ends.
  EXPECT_EQ(process.ReadAvailable(buffer, sizeof buffer), 0);
  EXPECT_TRUE(process.Write("arrived"));
  process.CloseInput();
  std::string output;
  for (std::ptrdiff_t got = 0; (got = process.ReadAvailable(buffer, sizeof buffer)) >= 0;) {
    output.append(buffer, static_cast<std::size_t>(got));
    if (got == 0) (void)process.WaitFor(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(output, "arrived");
  EXPECT_EQ(process.Wait(), 0);
}

#if defined(_WIN32)
TEST_F(ProcessTest, TheChannelCarriesWhatTheProgramWritesToItApartFromItsOutput) {
  ProcessStart start = Child("channel");
  start.output = ProcessStream::kPipe;
  start.channelVariable = "RG_PIPE_CHILD_CHANNEL";
  Process process;
  std::string error;
  ASSERT_TRUE(process.Start(start, error)) << error;
  EXPECT_TRUE(process.Write("a record\n"));
  process.CloseInput();
  std::string channel;
  std::string output;
  char buffer[64];
  for (bool open = true; open;) {
    const std::ptrdiff_t got = process.ReadAvailableChannel(buffer, sizeof buffer);
    if (got > 0) channel.append(buffer, static_cast<std::size_t>(got));
    const std::ptrdiff_t printed = process.ReadAvailable(buffer, sizeof buffer);
    if (printed > 0) output.append(buffer, static_cast<std::size_t>(printed));
    open = got >= 0 || printed >= 0;
    if (got <= 0 && printed <= 0) (void)process.WaitFor(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(channel, "a record\n");
  EXPECT_EQ(output, "");
  EXPECT_EQ(process.Wait(), 0);
  EXPECT_EQ(std::getenv("RG_PIPE_CHILD_CHANNEL"), nullptr);
}
#endif

TEST_F(ProcessTest, TheEnvironmentGetsWhatIsSetAndOursStaysAsItWas) {
  ProcessStart start = Child("0");
  start.environment = {{"RG_PIPE_CHILD_VALUE", "set for the child \xc3\xb6"}};
  Process process;
  std::string error;
  ASSERT_TRUE(process.Start(start, error)) << error;
  EXPECT_EQ(process.Wait(), 0);
  EXPECT_EQ(Report(), "environment[set for the child \xc3\xb6]\ninput[]\nstdout[discarded]\n");
  EXPECT_EQ(std::getenv("RG_PIPE_CHILD_VALUE"), nullptr);
}

TEST_F(ProcessTest, WaitReturnsTheExitStatus) {
  for (const int status : {0, 1, 3, 255}) {
    SCOPED_TRACE(status);
    Process process;
    std::string error;
    ASSERT_TRUE(process.Start(Child(std::to_string(status)), error)) << error;
    EXPECT_EQ(process.Wait(), status);
    // Once waited for, there is no program to ask.
    EXPECT_EQ(process.Wait(), -1);
    EXPECT_FALSE(process.Write("late"));
  }
}

TEST_F(ProcessTest, AProgramThatDoesNotEndInTimeIsStopped) {
  Process process;
  std::string error;
  // It reads its input, which is never closed.
  ASSERT_TRUE(process.Start(Child("0"), error)) << error;
  EXPECT_FALSE(process.WaitFor(std::chrono::milliseconds(50)));
  process.Kill();
  EXPECT_TRUE(process.WaitFor(std::chrono::milliseconds(10000)));
  EXPECT_NE(process.Wait(), 0);
}

#if !defined(_WIN32)
TEST_F(ProcessTest, AProgramEndedByASignalGives128) {
  Process process;
  std::string error;
  ASSERT_TRUE(process.Start(Child("abort"), error)) << error;
  EXPECT_EQ(process.Wait(), 128);
}
#endif

TEST_F(ProcessTest, AProgramThatStopsReadingFailsTheWriteAndLeavesUsRunning) {
  Process process;
  std::string error;
  ASSERT_TRUE(process.Start(Child("no-read"), error)) << error;
  // Far more than a pipe holds: the write can only end when the program has
  // gone, and must then fail instead of ending this process.
  EXPECT_FALSE(process.Write(std::string(std::size_t{8} << 20, 'x')));
  EXPECT_EQ(process.Wait(), 7);
}

TEST_F(ProcessTest, GoingOutOfScopeWaitsForTheProgram) {
  {
    Process process;
    std::string error;
    ASSERT_TRUE(process.Start(Child("0", {"done"}), error)) << error;
    EXPECT_TRUE(process.Write("all of it"));
  }
  EXPECT_EQ(Report(), "argument[done]\ninput[all of it]\nstdout[discarded]\n");
}

TEST_F(ProcessTest, AMissingProgramIsNotStarted) {
  ProcessStart start = Child("0");
  start.program = PathFromUtf8(RG_PIPE_CHILD).parent_path() / "no_such_program";
  Process process;
  std::string error;
  EXPECT_FALSE(process.Start(start, error));
  EXPECT_NE(error.find(Utf8FromPath(start.program)), std::string::npos) << error;
  EXPECT_FALSE(process.Write("nobody reads"));
  EXPECT_EQ(process.Wait(), -1);
}

TEST_F(ProcessTest, ASecondStartWhileTheFirstRunsIsRefused) {
  Process process;
  std::string error;
  ASSERT_TRUE(process.Start(Child("4"), error)) << error;
  EXPECT_FALSE(process.Start(Child("5"), error));
  EXPECT_EQ(process.Wait(), 4);
}

}  // namespace
}  // namespace rg::host
