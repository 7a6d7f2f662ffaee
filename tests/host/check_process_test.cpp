// The checker against modules that act on the process that runs them:
// they print where the check's records used to go, close every descriptor,
// leave processes running, or take their time over each call. None of it may
// lose, bend or repeat a line of the report, keep the check waiting, or
// outlive it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "check/checker.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#endif

namespace rg::host {
namespace {

// Short, so that a call that hangs ends its group quickly, and shorter than
// all the calls of one probe of the slow module, so that a limit counted per
// probe would fail it; every other module gets a limit far beyond any one
// call of it, so that no verdict here hangs on the machine's load.
constexpr double kShortLimit = 1.0;
constexpr double kLimit = 60.0;

CheckReport Check(const char* path, std::string& output, double timeLimit = kLimit) {
  std::ostringstream out;
  CheckOptions options;
  options.timeLimit = timeLimit;
#ifdef RG_HOST_PROGRAM
  options.hostProgram = RG_HOST_PROGRAM;
#endif
  CheckReport report = CheckModule(path, out, options);
  output = out.str();
  return report;
}

// Each line's name and verdict, in report order, but for the lines the
// module's output and the processes it left behind add.
std::vector<std::pair<std::string, Verdict>> Verdicts(const CheckReport& report) {
  std::vector<std::pair<std::string, Verdict>> verdicts;
  for (const CheckLine& line : report.lines) {
    if (line.name.rfind("module output (", 0) == 0 || line.name == "processes left running") continue;
    verdicts.emplace_back(line.name, line.verdict);
  }
  return verdicts;
}

#if defined(_WIN32)
// The process `id` if it is still the one the module started (rundll32):
// Windows, and Wine all the more, gives an ended process's id to the next.
HANDLE OpenLeftProcess(unsigned long id, DWORD access) {
  const HANDLE process = OpenProcess(access | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) return nullptr;
  wchar_t image[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  if (QueryFullProcessImageNameW(process, 0, image, &size) == 0 ||
      std::wstring(image, size).find(L"rundll32") == std::wstring::npos) {
    CloseHandle(process);
    return nullptr;
  }
  return process;
}
#endif

// Whether the process `id` still runs.
bool Runs(unsigned long id) {
#if defined(_WIN32)
  const HANDLE process = OpenLeftProcess(id, SYNCHRONIZE);
  if (process == nullptr) return false;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
#else
  return kill(static_cast<pid_t>(id), 0) == 0;
#endif
}

void End(unsigned long id) {
#if defined(_WIN32)
  if (const HANDLE process = OpenLeftProcess(id, PROCESS_TERMINATE)) {
    (void)TerminateProcess(process, 1);
    CloseHandle(process);
  }
#else
  (void)kill(static_cast<pid_t>(id), SIGKILL);
#endif
}

void SetVariable(const char* name, const std::string& value) {
#if defined(_WIN32)
  (void)_putenv_s(name, value.c_str());
#else
  (void)setenv(name, value.c_str(), 1);
#endif
}

// A line end as the module's C runtime writes it, as the report shows it.
#if defined(_WIN32)
#define RG_SHOWN_LINE_END "\\x0d\\x0a"
#else
#define RG_SHOWN_LINE_END "\\x0a"
#endif

struct ProcessCase {
  const char* label;
  const char* path;
  std::vector<std::string> failingChecks;  // in report order
  Aspect aspect;                           // of the first of them
  const char* phrase;                      // in its reason
  std::vector<std::string> shown;          // texts the report shows
  bool sameLines;                          // every other line as for the module without a fault, none lost, none twice
};

const ProcessCase kProcessCases[] = {
    // Text that looks like records, without a line end, on both streams:
    // shown escaped, once per group, and no record lost or made up.
    {"prints on its standard output and error",
     RG_FAULTY_PRINTS,
     {},
     Aspect::kValue,
     "",
     {"NOTE  module output (call sequence): the module printed, while this group ran, on its standard output "
      "\"L 0 - - - 0" RG_SHOWN_LINE_END "E -" RG_SHOWN_LINE_END "torque ",
      "\\x1b[2J", "on its standard error \"evaluated\\x07"},
     true},
    {"closes every descriptor and hangs",
     RG_FAULTY_CLOSED_DESCRIPTORS_HANG,
     {"call sequence"},
     Aspect::kHang,
     "call 4 did not return within 1 s; the group's process was stopped",
     {},
     false},
#if defined(_WIN32)
    // Its standard streams are all it can close: the records go on.
    {"closes every descriptor", RG_FAULTY_CLOSED_DESCRIPTORS, {}, Aspect::kValue, "", {}, true},
#else
    {"closes every descriptor",
     RG_FAULTY_CLOSED_DESCRIPTORS,
     {"call sequence"},
     Aspect::kCrash,
     "the module closed the channel of the group's records to this host in call 4; not run because of it",
     {},
     false},
#endif
    {"leaves processes running",
     RG_FAULTY_FORKS,
     {"processes left running"},
     Aspect::kProcesses,
     "of the module still ran after its group had ended (in the groups call sequence, ",
     {},
     true},
    // 200 rounds of calls from each of four threads take longer than the
    // limit, each call far less.
    {"takes 10 ms over each call 3", RG_FAULTY_SLOW_EVALUATE, {}, Aspect::kValue, "", {}, true},
};

void PrintTo(const ProcessCase& c, std::ostream* out) { *out << c.label; }

// The file in which a module names the processes it starts.
class NamedProcesses : public testing::Test {
 protected:
  void SetUp() override {
    // Another run of these tests may share the folder.
    names_ = std::filesystem::temp_directory_path() / ("rg_left_" + std::to_string(std::random_device{}()) + ".txt");
    SetVariable("RG_FAULTY_PID_FILE", names_.string());
  }
  void TearDown() override {
    for (const unsigned long id : Named()) End(id);
    std::error_code ignored;
    std::filesystem::remove(names_, ignored);
  }

  // The processes the module said it left running.
  std::vector<unsigned long> Named() const {
    std::vector<unsigned long> ids;
    std::ifstream in(names_);
    for (unsigned long id = 0; in >> id;) ids.push_back(id);
    return ids;
  }

  std::filesystem::path names_;
};

class ProcessActingModule : public NamedProcesses, public testing::WithParamInterface<ProcessCase> {};

TEST_P(ProcessActingModule, LosesNoLineAndLeavesNothingBehind) {
  const ProcessCase& c = GetParam();
  std::string output;
  const bool hangsOrIsSlow = c.aspect == Aspect::kHang || c.path == std::string(RG_FAULTY_SLOW_EVALUATE);
  const CheckReport report = Check(c.path, output, hangsOrIsSlow ? kShortLimit : kLimit);
  EXPECT_EQ(report.FailedNames(), c.failingChecks) << output;
  EXPECT_EQ(report.passed(), c.failingChecks.empty()) << output;
  if (!c.failingChecks.empty()) {
    const CheckLine* line = report.Find(c.failingChecks.front());
    ASSERT_NE(line, nullptr) << output;
    EXPECT_TRUE(line->Has(c.aspect)) << output;
    EXPECT_NE(ProblemList(*line).find(c.phrase), std::string::npos) << ProblemList(*line);
  }
  for (const std::string& text : c.shown) EXPECT_NE(output.find(text), std::string::npos) << text << "\n" << output;
  if (c.sameLines) {
    std::string soundOutput;
    EXPECT_EQ(Verdicts(report), Verdicts(Check(RG_FAULTY_NONE, soundOutput))) << output;
  }
  EXPECT_NE(output.find("\nsummary: "), std::string::npos);
  // Whatever the module started ended with its group.
  const std::vector<unsigned long> named = Named();
  if (c.path == std::string(RG_FAULTY_FORKS)) {
    EXPECT_FALSE(named.empty());
  }
  for (const unsigned long id : named) EXPECT_FALSE(Runs(id)) << "process " << id << " still runs";
}

INSTANTIATE_TEST_SUITE_P(CheckModule, ProcessActingModule, testing::ValuesIn(kProcessCases),
                         [](const testing::TestParamInfo<ProcessCase>& tested) {
                           std::string name;
                           for (const char c : std::string(tested.param.label)) {
                             name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
                           }
                           return name;
                         });

#if !defined(_WIN32)
// The checker as a program, started with the ending signals' default
// actions whatever this process was given, its output nowhere.
pid_t StartChecker(const char* module) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  if (posix_spawnattr_init(&attributes) != 0) {
    (void)posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  (void)posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  (void)posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  sigset_t ending;
  sigemptyset(&ending);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending, signal);
  sigset_t none;
  sigemptyset(&none);
  (void)posix_spawnattr_setsigdefault(&attributes, &ending);
  (void)posix_spawnattr_setsigmask(&attributes, &none);
  (void)posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::string words[] = {RG_CHECKER_PROGRAM, "check", module, "--time-limit", "3600"};
  char* argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(), words[4].data(), nullptr};
  pid_t checker = -1;
  if (posix_spawn(&checker, argv[0], &actions, &attributes, argv, environ) != 0) checker = -1;
  (void)posix_spawnattr_destroy(&attributes);
  (void)posix_spawn_file_actions_destroy(&actions);
  return checker;
}

// Whether `condition` held within a minute: a bound for a broken checker
// that would otherwise keep the test waiting, far beyond any sound run.
template <typename Condition>
bool Within(const Condition& condition) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A checker ended by a signal while a group hangs in a module that has left
// processes running, one of them in a session of its own: nothing of the
// check outlives it. This process is their subreaper meanwhile, so that all
// that the checker leaves becomes its child; it has none left at the end.
// SIGTERM, SIGINT and SIGHUP end the groups before the checker itself ends; after
// SIGKILL, which the checker cannot see, they end on their own.
class KilledChecker : public NamedProcesses {
 protected:
  void SetUp() override {
    NamedProcesses::SetUp();
    ASSERT_EQ(prctl(PR_GET_CHILD_SUBREAPER, &wasSubreaper_), 0);
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  }
  void TearDown() override {
    (void)prctl(PR_SET_CHILD_SUBREAPER, wasSubreaper_);
    NamedProcesses::TearDown();
  }
  int wasSubreaper_ = 0;
};

TEST_F(KilledChecker, LeavesNothingOfItsGroupsRunning) {
  for (const int signal : {SIGKILL, SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    std::filesystem::remove(names_);
    const pid_t checker = StartChecker(RG_FAULTY_FORKS_HANG);
    ASSERT_GT(checker, 0);
    // The two processes the module left, then the group's own process, as
    // it starts to hang.
    std::vector<unsigned long> named;
    const bool hangs = Within([&] {
      named = Named();
      return named.size() >= 3;
    });
    EXPECT_TRUE(hangs) << "the module named " << named.size() << " processes";
    ASSERT_EQ(kill(checker, signal), 0);
    int status = 0;
    EXPECT_TRUE(Within([&] { return waitpid(checker, &status, WNOHANG) == checker; }));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    if (signal != SIGKILL) {
      for (const unsigned long id : named) EXPECT_FALSE(Runs(id)) << "process " << id << " outlived the checker";
    }
    const bool none = Within([] {
      pid_t reaped = 0;
      do {
        reaped = waitpid(-1, nullptr, WNOHANG);
      } while (reaped > 0 || (reaped < 0 && errno == EINTR));
      return reaped < 0 && errno == ECHILD;
    });
    EXPECT_TRUE(none) << "processes of the check still run";
    for (const unsigned long id : named) EXPECT_FALSE(Runs(id)) << "process " << id << " still runs";
    for (const unsigned long id : named) End(id);
  }
}
#endif

}  // namespace
}  // namespace rg::host
