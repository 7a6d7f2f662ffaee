// Where simulate writes: a result is whole or not there at all, and nothing
// the output path names is removed or changed by a run that fails, whether
// the path is a folder, a link, a device, a pipe or a file that was there.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/simulate_command.h"
#include "kit/output_file.h"
#include "simulate/csv_writer.h"
#include "simulate/netlist.h"
#include "simulate/simulation.h"

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#endif

namespace rg::host {
namespace {

// Runs SimulateCommand on netlists written into a fresh temporary folder and checks the exit code,
// the exact message and what the folder holds afterwards. Run fills the request and captures both
// streams; ReadAll and Names give the snapshots that a test compares before and after a run. The
// size limit and the signal act on a whole process, so those two tests fork and learn the outcome
// from the child's wait status, the first also from a pipe. The CsvWriter tests do without the
// folder: one chains the simulator through a counting sink and the CSV writer into a writer with
// limited room, the other hands the command a broken stream.
std::string Ground() { return "\"" + std::string(RG_GROUND_MODULE) + "\""; }

// 10,001 rows of about 60 bytes: several blocks of the CSV writer.
std::string LongNetlist() {
  // 1 s in steps of 100 µs is 10,000 steps, and the rest state at t = 0 adds a row. With the
  // header the CSV has 10,002 lines, the number that tests below count; a change to step or stop
  // must change them too.
  return "node a b\ntorque T1 0 a const value=1\ninertia J1 a J=1\ndamper D1 a b d=1\nmodule G1 " + Ground() +
         " b 0\ntran step=100u stop=1\n";
}

// Fails at 0.5 s, after thousands of rows.
std::string FailingNetlist() {
  // The module stands on the fourth line of this text, and the expected error message names that
  // line, so a line added above it breaks the check.
  return "node a b\ntorque T1 0 a const value=1\ndamper D1 a b d=1\nmodule G1 \"" +
         std::string(RG_FAULTY_EVALUATE_ERROR) + "\" b 0\ntran step=1m stop=1\n";
}

// Reads in binary, so that line ends are compared as they are on disk. A file that cannot be
// opened gives an empty string, so a match with non-empty text also shows that the file is still
// there. On a pipe it blocks until a writer opens it and then reads until the last writer closes.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class SimulateOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name tells whose folder it is, and the random number keeps apart runs of the same
    // test that share the temporary directory.
    folder_ = std::filesystem::temp_directory_path() /
              ("rg_output_" + std::string(test->name()) + "_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder_);
    good_ = folder_ / "good.net";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before a run reads it.
    std::ofstream(good_) << LongNetlist();
    bad_ = folder_ / "bad.net";
    std::ofstream(bad_) << FailingNetlist();
  }
  void TearDown() override {
    std::error_code ignored;
    // Only the read-only case makes this folder. Its owner gets the write permission back before
    // the removal, since entries cannot be deleted from a folder without it; in the other tests
    // the call fails and the error is dropped.
    std::filesystem::permissions(folder_ / "locked", std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(folder_, ignored);
  }

  // Both streams are emptied first, so the expectations after a call see that call's text alone,
  // even inside a loop over cases. The return value is the command's exit code.
  int Run(const std::filesystem::path& netlist, const std::string& csv, const std::string& plot = "") {
    SimulateRequest request;
    request.netlist = netlist.string();
    request.csvPath = csv;
    request.plotPath = plot;
    out_.str("");
    err_.str("");
    return SimulateCommand(request, out_, err_);
  }

  // The names in the folder, so that a temporary file left behind shows.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
      names.push_back(entry.path().filename().string());
    // A directory is listed in no specified order, so two snapshots can be compared only once they
    // are sorted.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path folder_;
  std::filesystem::path good_;
  std::filesystem::path bad_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(SimulateOutput, PathsThatCannotTakeTheResultAreRefusedAndLeftAsTheyWere) {
  struct Case {
    const char* label;
    std::function<std::string()> prepare;  // makes the target; "" skips the case
    std::string cause;                     // after "simulate: -o PATH: "
    // Called with the target after the refused run; it returns true when the target is as prepare
    // left it.
    std::function<bool(const std::filesystem::path&)> stillThere;
  };
  // This check follows links, so the case of the linked folder also asks for is_symlink, to tell
  // the link from a folder put in its place.
  const auto isDirectory = [](const std::filesystem::path& p) { return std::filesystem::is_directory(p); };
  // The lambdas hold the fixture by reference and run only in the loop below, so each target is
  // made just before its own run. The missing folder is deliberately not made: its check is that
  // the run does not create it either.
  const std::vector<Case> cases = {
    {"a directory",
     [&] {
       std::filesystem::create_directory(folder_ / "results");
       std::ofstream(folder_ / "results" / "keep.txt") << "kept";
       return (folder_ / "results").string();
     },
     "is a directory; name a file to write",
     [&](const std::filesystem::path& p) { return isDirectory(p) && ReadAll(p / "keep.txt") == "kept"; }},
    {"a symbolic link to a directory",
     [&]() -> std::string {
       std::filesystem::create_directory(folder_ / "real");
       std::error_code error;
       std::filesystem::create_directory_symlink(folder_ / "real", folder_ / "link", error);
       return error ? "" : (folder_ / "link").string();  // Windows may not allow links
     },
     "is a directory; name a file to write",
     [](const std::filesystem::path& p) { return std::filesystem::is_symlink(p) && std::filesystem::is_directory(p); }},
    {"a folder that does not exist", [&] { return (folder_ / "missing" / "out.csv").string(); },
     "the folder " + (folder_ / "missing").string() + " does not exist",
     [&](const std::filesystem::path&) { return !std::filesystem::exists(folder_ / "missing"); }},
#if !defined(_WIN32)
    {"a read-only folder",
     [&]() -> std::string {
       // Root writes into any folder, so the case says nothing there.
       if (geteuid() == 0) return "";
       std::filesystem::create_directory(folder_ / "locked");
       // Read and execute without write lets the owner list and enter the folder but not create a
       // file in it, which gives the "Permission denied" of the expected cause.
       std::filesystem::permissions(folder_ / "locked",
                                    std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
       return (folder_ / "locked" / "out.csv").string();
     },
     "cannot create a file in " + (folder_ / "locked").string() + " (Permission denied)",
     [&](const std::filesystem::path& p) { return !std::filesystem::exists(p); }},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string target = c.prepare();
    if (target.empty()) {
      std::cout << "skipped: " << c.label << " (not possible for this user or system)\n";
      continue;
    }
    EXPECT_EQ(Run(good_, target), kExitFailed);
    // The whole text is compared, so a second message or a progress line would fail the case as
    // well.
    EXPECT_EQ(err_.str(), "simulate: -o " + target + ": " + c.cause + "\n");
    EXPECT_EQ(out_.str(), "") << "nothing runs, so nothing is written anywhere";
    EXPECT_TRUE(c.stillThere(target));
  }
}

// An output that is one of the run's inputs would replace it with the
// result: refused before the run, under any of the file's names.
TEST_F(SimulateOutput, AnOutputThatIsAnInputIsRefusedAndTheInputLeftAsItWas) {
  const std::filesystem::path module(RG_GROUND_MODULE);
  // A copy stands in for the built module, so a run that wrongly wrote over its library would
  // damage only this test's folder. It keeps the extension of the platform's modules.
  const std::filesystem::path library = folder_ / ("ground" + module.extension().string());
  std::filesystem::copy_file(module, library);
  const std::filesystem::path netlist = folder_ / "local.net";
  const std::filesystem::path table = folder_ / "drive.csv";
  std::ofstream(table) << "0,0\n5m,1\n";
  // The table and the library are named without a folder here, while the expected causes below
  // give them inside the netlist's folder: relative names are resolved from where the netlist is,
  // not from the working directory.
  std::ofstream(netlist) << "node a b\ntorque T1 0 a const value=1\ntorque T2 0 a pwl file=drive.csv\ndamper D1 a b "
                            "d=1\nmodule G1 "
                         << library.filename().string() << " b 0\ntran step=1m stop=10m\n";
  // A hard link is a second name of equal standing for the same file, and nothing in its path
  // shows that. Refusing it takes a comparison of the files themselves, not of their names.
  const auto hardLink = [&](const std::filesystem::path& file, const char* name) -> std::string {
    std::error_code error;
    std::filesystem::create_hard_link(file, folder_ / name, error);
    return error ? "" : (folder_ / name).string();
  };
  const auto symbolicLink = [&](const std::filesystem::path& file, const char* name) -> std::string {
    std::error_code error;
    std::filesystem::create_symlink(file, folder_ / name, error);
    return error ? "" : (folder_ / name).string();  // Windows may not allow links
  };
  const std::string asNetlist = "is the same file as the netlist " + netlist.string();
  const std::string asLibrary = "is the same file as the library of module G1, " + library.string();
  const std::string asTable = "is the same file as the pwl file of torque T2, " + table.string();
  struct Case {
    const char* label;
    std::string option;
    std::function<std::string()> prepare;  // the output path; "" skips the case
    std::string cause;
  };
  // The links stay in the folder until the test ends, so each case needs a link name of its own. A
  // name used twice would make the second link fail, and its case would be skipped without being
  // tested.
  const std::vector<Case> cases = {
      {"the netlist", "-o", [&] { return netlist.string(); }, asNetlist},
      {"a hard link to the netlist", "-o", [&] { return hardLink(netlist, "hard.csv"); }, asNetlist},
      {"a symbolic link to the netlist", "-o", [&] { return symbolicLink(netlist, "soft.csv"); }, asNetlist},
      {"a plot that is the netlist", "--plot", [&] { return hardLink(netlist, "plot.png"); }, asNetlist},
      {"the module's library", "-o", [&] { return library.string(); }, asLibrary},
      {"a hard link to the library", "-o", [&] { return hardLink(library, "hard_library.csv"); }, asLibrary},
      {"a symbolic link to the library", "-o", [&] { return symbolicLink(library, "soft_library.csv"); }, asLibrary},
      {"a source's pwl file", "-o", [&] { return table.string(); }, asTable},
      {"a plot that is a hard link to the pwl file", "--plot", [&] { return hardLink(table, "table.png"); }, asTable},
  };
  const std::string netlistText = ReadAll(netlist);
  const std::string libraryBytes = ReadAll(library);
  const std::string tableText = ReadAll(table);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string target = c.prepare();
    if (target.empty()) {
      std::cout << "skipped: " << c.label << " (no links of this kind here)\n";
      continue;
    }
    // Taken after prepare, so that the link just made counts as part of the state to be kept.
    const std::vector<std::string> before = Names();
    const bool plot = c.option == "--plot";
    // A plot case passes an empty CSV path, so the plot is the only output path that can be
    // refused.
    EXPECT_EQ(Run(netlist, plot ? "" : target, plot ? target : ""), kExitFailed);
    EXPECT_EQ(err_.str(), "simulate: " + c.option + " " + target + ": " + c.cause + "; give " +
                              (plot ? "the plot" : "the CSV") + " a file of its own\n");
    EXPECT_EQ(out_.str(), "") << "nothing runs, so nothing is written anywhere";
    EXPECT_EQ(ReadAll(netlist), netlistText);
    EXPECT_EQ(ReadAll(library), libraryBytes);
    EXPECT_EQ(ReadAll(table), tableText);
    EXPECT_EQ(Names(), before);
  }
  // Another name in the same folder is the run's to write.
  EXPECT_EQ(Run(netlist, (folder_ / "out.csv").string()), kExitOk) << err_.str();
}

TEST_F(SimulateOutput, AFailedRunLeavesTheOldFileByteForByteAndNoTemporaryFile) {
  const std::filesystem::path csv = folder_ / "out.csv";
  // A control byte, a byte that is not valid UTF-8 and the missing line end at the close would
  // show a file that had been read and written again as text.
  const std::string old = "the previous result\n\x01\xff no newline";
  std::ofstream(csv, std::ios::binary) << old;
  const std::vector<std::string> before = Names();

  EXPECT_EQ(Run(bad_, csv.string()), kExitFailed);
  // Searching backwards from position 0 can match only at the start, so a result of 0 means
  // "begins with". The rest of the message is left open here.
  EXPECT_EQ(err_.str().rfind(bad_.string() + ":4: module instance G1: call type 3 (evaluate) returned 28003", 0), 0u)
      << err_.str();
  EXPECT_EQ(ReadAll(csv), old);
  EXPECT_EQ(Names(), before);

  // A run that succeeds replaces it whole.
  EXPECT_EQ(Run(good_, csv.string()), kExitOk) << err_.str();
  const std::string written = ReadAll(csv);
  EXPECT_EQ(written.rfind("time,a,b,G1.M\n0,0,0,0\n", 0), 0u);
  // The comma after the 1 makes the time exactly 1; a row such as 0.9999 does not match.
  EXPECT_NE(written.find("\n1,"), std::string::npos) << "the last row is at t = 1";
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 10002);
  // out.csv was already in the first snapshot, so equal lists mean that the successful run left no
  // extra file beside it either.
  EXPECT_EQ(Names(), before);
}

TEST_F(SimulateOutput, ALinkToAFileStaysALinkAndTheFileItNamesIsReplaced) {
  const std::filesystem::path real = folder_ / "real.csv";
  const std::filesystem::path link = folder_ / "link.csv";
  std::ofstream(real) << "old";
  std::error_code error;
  std::filesystem::create_symlink(real, link, error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  EXPECT_EQ(Run(bad_, link.string()), kExitFailed);
  EXPECT_EQ(ReadAll(real), "old");
  EXPECT_EQ(Run(good_, link.string()), kExitOk) << err_.str();
  // is_symlink looks at the name itself without following it. A result moved over the link instead
  // of over its target would leave a plain file here, and real.csv would still hold the old text.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadAll(real).rfind("time,a,b,G1.M\n", 0), 0u);
}

#if !defined(_WIN32)
TEST_F(SimulateOutput, ADeviceThatRefusesEveryWriteFailsTheRunAndIsNeverRemoved) {
  // Not every Unix-like system has this device, which answers each write with the "no space left"
  // error.
  if (!std::filesystem::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(Run(good_, "/dev/full"), kExitFailed);
  EXPECT_EQ(err_.str(), "simulate: -o /dev/full: the write failed (No space left on device)\n");
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

TEST_F(SimulateOutput, APipeIsWrittenDirectlyAndStaysAPipe) {
  const std::filesystem::path fifo = folder_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // Opening a pipe for writing waits until a reader has it open, so the reader must be running in
  // its own thread before Run is called on this one.
  std::thread reader([&] { received = ReadAll(fifo); });
  EXPECT_EQ(Run(good_, fifo.string()), kExitOk) << err_.str();
  // The join returns once the reader has seen the pipe closed, and only then may this thread read
  // the received text.
  reader.join();
  EXPECT_EQ(std::count(received.begin(), received.end(), '\n'), 10002);
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

// A file size limit cuts the write half-way, as a full disk would; the
// program turns the limit's signal into a failed write of its own.
TEST_F(SimulateOutput, AWriteThatFailsHalfWayLeavesTheOldFileAndFailsTheRun) {
  const std::filesystem::path csv = folder_ / "out.csv";
  std::ofstream(csv) << "old";
  const std::vector<std::string> before = Names();
  int messages[2];
  // Made before the fork, so that parent and child both hold its ends.
  ASSERT_EQ(pipe(messages), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(messages[0]);
    // The limit holds for a whole process, so it is set in the child, where it cannot touch the
    // files of the test program. At about 60 bytes a row the full result is some 600,000 bytes, so
    // 100,000 cuts it after roughly a sixth.
    const rlimit limit{100000, 100000};
    setrlimit(RLIMIT_FSIZE, &limit);
    const int status = Run(good_, csv.string());
    // The child's err_ is a copy in its own memory; the parent sees its text only through the
    // pipe.
    const std::string text = err_.str();
    (void)!write(messages[1], text.data(), text.size());
    // Ends the child here, without going back into the test framework, where it would run TearDown
    // on the folder the parent still uses, and without flushing its copies of the parent's output
    // buffers.
    _exit(status);
  }
  // The parent must give up its own write end, or the read loop below would not see the end of the
  // data after the child has gone.
  close(messages[1]);
  std::string text;
  char buffer[512];
  // The pipe is emptied before the wait, so a child with a long message cannot block on a full
  // pipe while the parent waits for it to end.
  for (ssize_t n; (n = read(messages[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(messages[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by the limit's signal would not count as exited, so this shows that the signal
  // was turned into an ordinary failure.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kExitFailed);
  EXPECT_EQ(text, "simulate: -o " + csv.string() + ": the write failed (File too large)\n");
  EXPECT_EQ(ReadAll(csv), "old");
  EXPECT_EQ(Names(), before);
}

// A run stopped from outside (kill, a closed terminal) takes its temporary
// file with it and still ends by the signal.
TEST_F(SimulateOutput, ARunStoppedBySignalLeavesTheOldFileAndNoTemporaryFile) {
  const std::filesystem::path csv = folder_ / "out.csv";
  std::ofstream(csv) << "old";
  const std::filesystem::path slow = folder_ / "slow.net";
  // 90 s in steps of 10 µs is 9,000,000 steps, meant to keep the child busy until the signal
  // arrives. Had it finished first, the wait status would show an exit and the test would fail.
  std::ofstream(slow) << "node a b\ntorque T1 0 a const value=1\ninertia J1 a J=1\ndamper D1 a b d=1\nmodule G1 "
                      << Ground() << " b 0\ntran step=10u stop=90\n";
  const std::vector<std::string> before = Names();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(Run(slow, csv.string()));
  // Rows reach the temporary file once the run is under way.
  bool started = false;
  // Polls up to 2,000 times with 10 ms between, so it gives up after about 20 s. An empty
  // temporary file is not enough: a size above zero shows that output has begun.
  for (int wait = 0; wait < 2000 && !started; ++wait) {
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      std::error_code error;
      if (entry.path().extension() == ".tmp" && std::filesystem::file_size(entry.path(), error) > 0) started = true;
    }
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The signal and the wait come before the check of started, so a child that never got going is
  // still stopped and collected instead of outliving the test.
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(started) << "the run never created its temporary file";
  ASSERT_TRUE(WIFSIGNALED(status));
  // The status must name the signal itself. A handler that cleaned up and then called exit would
  // leave an exit code, and whoever started the program could not tell that it had been stopped.
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(ReadAll(csv), "old");
  EXPECT_EQ(Names(), before);
}
#endif

// A writer that takes `room` bytes, then fails.
class FailingWriter final : public ByteWriter {
 public:
  explicit FailingWriter(std::size_t room) : room_(room) {}
  bool Write(std::string_view bytes) override {
    // A write that does not fit is refused whole, and the failure lasts. With room for 10, a write
    // of 6 passes and one of 5 is refused; a following write of 4 would fit, but it still returns
    // false because failed_ is set.
    if (bytes.size() > room_) return failed_ = true, false;
    room_ -= bytes.size();
    return !failed_;
  }
  bool Finish() override { return !failed_; }
  std::string Failure() const override { return "injected"; }

 private:
  std::size_t room_;
  bool failed_ = false;
};

// Counts the rows the simulator hands on.
class CountingSink final : public RowSink {
 public:
  // Keeps a reference only, so the next sink must outlive this one.
  explicit CountingSink(RowSink& next) : next_(next) {}
  void Begin(const std::vector<std::string>& columns) override { next_.Begin(columns); }
  void Row(const std::vector<double>& values) override {
    // Counted before it is passed on, so the row during which the next sink throws is included.
    ++rows;
    next_.Row(values);
  }
  long long rows = 0;

 private:
  RowSink& next_;
};

TEST(CsvWriter, AFailedWriteStopsTheRunAtOnce) {
  FailingWriter writer(100000);
  CsvWriter csv(writer, "-o x.csv: ");
  CountingSink counting(csv);
  const Netlist netlist = ParseNetlist(LongNetlist(), "long.net", ".");
  try {
    Simulate(netlist, SimulationOptions{}, counting);
    // Reached only if Simulate returns normally. An exception of another type is not caught below
    // and fails the test too.
    ADD_FAILURE() << "the run went on";
  } catch (const OutputError& error) {
    EXPECT_STREQ(error.what(), "-o x.csv: the write failed (injected)");
  }
  // The first block that does not fit ends the run, thousands of steps early.
  EXPECT_LT(counting.rows, 5000);
}

TEST(CsvWriter, StandardOutputThatFailsIsAnError) {
  std::ostringstream broken;
  // With badbit set, each insertion into the stream fails, from the first one on.
  broken.setstate(std::ios::badbit);
  SimulateRequest request;
  request.netlist = (std::filesystem::path(RG_EXAMPLES_DIR) / "torque_step.net").string();
  std::ostringstream err;
  // No CSV path was set, so the result goes to the command's output stream, and the message names
  // standard output instead of an option and a path.
  EXPECT_EQ(SimulateCommand(request, broken, err), kExitFailed);
  // A stream that gives no reason is not made to repeat the message.
  EXPECT_EQ(err.str(), "simulate: standard output: the write failed\n");
}

TEST_F(SimulateOutput, DashIsStandardOutputAndStandardInput) {
  std::istringstream input("# from a pipe\n" + LongNetlist());
  SimulateRequest request;
  request.netlist = "-";
  request.csvPath = "-";
  // The request holds only a pointer, so the stream must live until the command returns.
  request.input = &input;
  EXPECT_EQ(SimulateCommand(request, out_, err_), kExitOk) << err_.str();
  EXPECT_EQ(out_.str().rfind("time,a,b,G1.M\n0,0,0,0\n", 0), 0u);
  // A relative path, so this looks in the working directory, where a dash taken as a file name
  // would have left a file.
  EXPECT_FALSE(std::filesystem::exists("-"));

  std::istringstream broken("node a\ntran step=1 stop=1\n");
  request.input = &broken;
  out_.str("");
  // A loaded machine may stretch the first run past a second, and its
  // progress line then stands in err_.
  err_.str("");
  EXPECT_EQ(SimulateCommand(request, out_, err_), kExitFailed);
  // Text without a file is reported as "standard input" with its line number, where a netlist file
  // would show its path.
  EXPECT_EQ(err_.str(), "standard input:1: node \"a\" is declared but nothing connects to it\n");
  EXPECT_EQ(out_.str(), "");
}

TEST_F(SimulateOutput, APlotPathIsJudgedBeforeTheRun) {
  struct Case {
    std::string plot;
    std::string message;
  };
  const std::string csv = (folder_ / "out.csv").string();
  // The CSV does not exist yet, so the first two cases must be recognised from the paths alone;
  // the second spells the same path with an extra "." in it.
  const std::vector<Case> cases = {
      {csv, "simulate: --plot " + csv + ": is the CSV's own path (-o); give the plot a file of its own\n"},
      {(folder_ / "." / "out.csv").string(), "simulate: --plot " + (folder_ / "." / "out.csv").string() +
                                                 ": is the CSV's own path (-o); give the plot a file of its own\n"},
      {(folder_ / "out.gif").string(), "simulate: --plot " + (folder_ / "out.gif").string() +
                                           ": the extension names the format, and \".gif\" is none of .png, .svg, "
                                           ".pdf\n"},
      {(folder_ / "out").string(), "simulate: --plot " + (folder_ / "out").string() +
                                       ": the extension names the format, and none is given of .png, .svg, .pdf\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plot);
    EXPECT_EQ(Run(good_, csv, c.plot), kExitFailed);
    EXPECT_EQ(err_.str(), c.message);
    // All cases share one CSV path, so it has to be absent after each of them; a CSV here would
    // mean that the run had started before the plot path was judged.
    EXPECT_FALSE(std::filesystem::exists(csv));
  }
}

}  // namespace
}  // namespace rg::host
