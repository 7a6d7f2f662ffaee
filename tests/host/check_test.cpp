// The checker against our module, which passes every check, and against small
// faulty modules, each of which fails exactly the check that should see its
// fault. The faulty module without a fault switched on passes too, so each
// failure below comes from the one fault and nothing else.
#include "check/checker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/check_command.h"
#include "kit/binary_format.h"
#include "kit/call_log.h"

namespace rg::host {
namespace {

struct Checked {
  CheckReport report;
  std::string output;
};

CheckOptions Options(CallLog* log = nullptr) {
  CheckOptions options;
  // Short, so the hanging module's groups end quickly.
  options.timeLimit = 1.0;
#ifdef RG_HOST_PROGRAM
  options.hostProgram = RG_HOST_PROGRAM;
#endif
  options.log = log;
  return options;
}

Checked Check(const std::filesystem::path& path, CallLog* log = nullptr) {
  std::ostringstream out;
  CheckReport report = CheckModule(path, out, Options(log));
  return {std::move(report), out.str()};
}

std::string ProblemTexts(const CheckLine& line) {
  std::string text;
  for (const Problem& problem : line.problems) text += problem.text + "\n";
  return text;
}

// The open choices a module makes, each reported as a NOTE whatever it chose.
const std::vector<std::string> kOpenChoices = {"UDMInit with a null record", "call 5 with a null result",
                                               "call 6 with a null result",  "call 6 with a null argument",
                                               "call 5 with a null name",    "long instance name",
                                               "name without a terminator",  "instances in parallel"};

// Our module, the faulty module without a fault, and a module written from
// the interface description alone that guards nothing: each passes, with a
// NOTE for every open choice. The literal module crashes on the null
// pointers and the null record, which the interface allows it to. Lines are
// judged by their verdicts alone, so that a new check changes no case here.
TEST(CheckModule, PassesSoundModulesWithNotesForTheOpenChoices) {
  struct Case {
    const char* path;
    std::vector<std::string> crashedOn;  // open probes that end in a crash
    const char* notedTracing;            // non-null: "lock tracing" is a NOTE that says this
    bool ground;                         // the ground element, whose own checks all run
  };
  const Case cases[] = {
      {RG_GROUND_MODULE, {}, nullptr, true},
      {RG_FAULTY_NONE, {}, nullptr, true},
      {RG_LITERAL_MODULE,
       {"UDMInit with a null record", "call 5 with a null result", "call 6 with a null result",
        "call 6 with a null argument", "call 5 with a null name"},
       nullptr,
       true},
      // Locks reached past the host: said so, and the lock checks go on by
      // the blocks' lock counts.
      {RG_FAULTY_HIDDEN_LOCKS, {}, "the module reaches the functions some other way", true},
      // Another element of the interface: the interface checks alone, the
      // ground's own skipped or left out.
      {RG_FAULTY_OTHER_ELEMENT, {}, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Checked checked = Check(c.path);
    EXPECT_TRUE(checked.report.passed()) << checked.output;
    EXPECT_TRUE(checked.report.loaded);
    EXPECT_NE(checked.output.find("\nsummary: PASS ("), std::string::npos) << checked.output;
    for (const std::string& choice : kOpenChoices) {
      SCOPED_TRACE(choice);
      const CheckLine* line = checked.report.Find(choice);
      ASSERT_NE(line, nullptr) << checked.output;
      EXPECT_EQ(line->verdict, Verdict::kNote);
      const bool crashed = std::find(c.crashedOn.begin(), c.crashedOn.end(), choice) != c.crashedOn.end();
      EXPECT_EQ(line->detail.find("the module crashed") != std::string::npos, crashed) << line->detail;
    }
    const CheckLine* tracing = checked.report.Find("lock tracing");
    ASSERT_NE(tracing, nullptr);
    EXPECT_EQ(tracing->verdict, c.notedTracing != nullptr ? Verdict::kNote : Verdict::kPass);
    if (c.notedTracing != nullptr) {
      EXPECT_NE(tracing->detail.find(c.notedTracing), std::string::npos);
    }
    // A check is skipped only for a reason this module gives: the ground's
    // own checks for another element.
    for (const CheckLine& line : checked.report.lines) {
      if (line.verdict != Verdict::kSkip) continue;
      SCOPED_TRACE(line.name);
      EXPECT_FALSE(c.ground) << line.detail;
      EXPECT_NE(line.detail.find("not the ground element"), std::string::npos) << line.detail;
    }
    EXPECT_EQ(checked.report.Find("ground element") != nullptr, c.ground);
    EXPECT_EQ(checked.report.Find("output index conversion")->verdict, c.ground ? Verdict::kPass : Verdict::kSkip);
  }
}

// Each faulty module fails the check that names its fault, and only the
// checks that follow from it; each in a test of its own, so that they run
// side by side.
struct FaultCase {
  const char* label;
  const char* path;
  const char* seenBy;                      // the check that sees the fault itself
  std::vector<std::string> failingChecks;  // it, and any that fail in consequence, in report order
  Aspect aspect;
  const char* phrase;  // in the reason of `seenBy`
};

const FaultCase kFaultCases[] = {
    {"a lock left held",
     RG_FAULTY_LEAKED_LOCK,
     "call 3 evaluate",
     {"call 3 evaluate", "locks the host holds"},
     Aspect::kLocks,
     "left the VectorBlock locked"},
    {"a lock held on a failure path",
     RG_FAULTY_FAILURE_PATH_LOCK,
     "vector or matrix block that fails to lock",
     {"vector or matrix block that fails to lock"},
     Aspect::kLocks,
     "call 2 with a MatrixBlock that fails to lock left the VectorBlock locked"},
    {"a block unlocked twice",
     RG_FAULTY_DOUBLE_UNLOCK,
     "call 3 evaluate",
     {"call 3 evaluate", "locks the host holds"},
     Aspect::kLocks,
     "call 3 unlocked the VectorBlock more often than it locked it"},
    {"an unlock of a block whose lock failed",
     RG_FAULTY_UNLOCK_FAILED,
     "vector or matrix block that fails to lock",
     {"vector or matrix block that fails to lock"},
     Aspect::kLocks,
     "(the host's own lock on it is lost)"},
    {"a write past the CapabilityRecord",
     RG_FAULTY_CAPABILITY_OVERRUN,
     "UDMInit",
     {"UDMInit"},
     Aspect::kWrites,
     "UDMInit wrote outside the 6-byte record: byte 6"},
    {"a write outside the slots",
     RG_FAULTY_STRAY_WRITE,
     "call 3 evaluate",
     {"call 3 evaluate"},
     Aspect::kWrites,
     "guard past the right-hand-side slots"},
    {"a read past the InstanceBlock",
     RG_FAULTY_READ_PAST_INSTANCE,
     "reads past the InstanceBlock",
     {"reads past the InstanceBlock"},
     Aspect::kReads,
     "call 3 read byte 296 of its InstanceBlock of 296 bytes"},
    {"a read past a name's terminator",
     RG_FAULTY_READ_PAST_NAME,
     "call 5 name read",
     {"call 5 name read"},
     Aspect::kReads,
     "read 1 byte(s) past the name's terminator"},
    {"a name failure at the wrong level",
     RG_FAULTY_WRONG_LEVEL,
     "failed instance-name request",
     {"failed instance-name request"},
     Aspect::kMessages,
     "expected one message at level 2"},
    {"an output index converted through 64 bits",
     RG_FAULTY_INDEX_64,
     "output index conversion",
     {"output index conversion"},
     Aspect::kValue,
     "call 6 with 4294967297 returned 0 with 7.5; as index 0 it gives 28194"},
    {"the NodeInfoRecord cleared before each entry",
     RG_FAULTY_CLEARED_NODE_INFO,
     "NodeInfoRecord",
     {"NodeInfoRecord"},
     Aspect::kDeclarations,
     "after ListNodeInfo2(0) byte 68 (description) is 00"},
    {"a crash in call 4",
     RG_FAULTY_CRASH,
     "call sequence",
     {"call sequence", "locks the host holds", "reads"},
     Aspect::kCrash,
     "the module crashed in call 4"},
    {"a hang in call 4",
     RG_FAULTY_HANG,
     "call sequence",
     {"call sequence", "locks the host holds", "reads"},
     Aspect::kHang,
     "call 4 did not return within 1 s"},
    // An evaluation that fails leaves no torque behind for the output either.
    {"an error result",
     RG_FAULTY_EVALUATE_ERROR,
     "call 3 evaluate",
     {"ground element", "call 3 evaluate", "call 6 output values", "output index conversion", "two instances"},
     Aspect::kResult,
     "returned 28003"},
    // The host cannot answer a request for a handle it never issued, so the
    // module reports a failed request with no name in its messages, and
    // the entry count mismatch comes with that second message.
    {"the handle converted to a double",
     RG_FAULTY_HANDLE_AS_DOUBLE,
     "instance-name request",
     {"instance-name request", "failed instance-name request", "entry count mismatch", "two instances"},
     Aspect::kRequest,
     "(the handle was converted to a double)"},
    {"an index outside the element's variables",
     RG_FAULTY_BAD_INDEX,
     "matrix entries",
     {"matrix entries", "ground element"},
     Aspect::kEntries,
     "entry 0 has index 3, outside the element's 3 variables 0-2"},
    {"the wrong code for a block that fails to lock",
     RG_FAULTY_WRONG_LOCK_CODE,
     "vector or matrix block that fails to lock",
     {"vector or matrix block that fails to lock"},
     Aspect::kResult,
     "call 3 with a MatrixBlock that fails to lock returned 28195"},
    {"a message longer than 255 characters",
     RG_FAULTY_UNCUT_NAME,
     "long instance name",
     {"long instance name"},
     Aspect::kMessages,
     "characters at level 2, more than 255"},
    {"no UDMMain64",
     RG_FAULTY_NO_MAIN,
     "entry points",
     {"entry points"},
     Aspect::kEntryPoints,
     "lacks the entry point UDMMain64"},
    {"a file that is no library", RG_NOT_A_LIBRARY, "load", {"load"}, Aspect::kLoad, "is a text file"},
};

// Names the case in test listings by its label alone.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.label; }

class FaultyModule : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultyModule, FailsTheCheckThatShouldSeeItsFault) {
  const FaultCase& c = GetParam();
  const Checked checked = Check(c.path);
  EXPECT_FALSE(checked.report.passed());
  EXPECT_EQ(checked.report.FailedNames(), c.failingChecks) << checked.output;
  const CheckLine* line = checked.report.Find(c.seenBy);
  ASSERT_NE(line, nullptr) << checked.output;
  EXPECT_TRUE(line->Has(c.aspect)) << ProblemTexts(*line);
  EXPECT_NE(ProblemTexts(*line).find(c.phrase), std::string::npos) << ProblemTexts(*line);
  // The report always ends with its summary.
  EXPECT_NE(checked.output.find("summary: FAIL"), std::string::npos);
  EXPECT_NE(checked.output.find("Not checked by this host:"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(CheckModule, FaultyModule, testing::ValuesIn(kFaultCases),
                         [](const testing::TestParamInfo<FaultCase>& tested) {
                           std::string name;
                           for (const char c : std::string(tested.param.label)) {
                             name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
                           }
                           return name;
                         });

TEST(CheckModule, NamesTheFileInTheOneLineForAFileItCannotLoad) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "rg_host_check_test";
  std::filesystem::create_directories(dir);
  // A library header of the platform this host is not built for.
  const bool onWindows = NativeBinary().format == BinaryFormat::kPe;
  std::vector<unsigned char> foreign(0x100, 0);
  if (onWindows) {
    const unsigned char elf[] = {0x7f, 'E', 'L', 'F', 2, 1, 1};
    std::copy(std::begin(elf), std::end(elf), foreign.begin());
    foreign[16] = 3;   // shared object
    foreign[18] = 62;  // x86-64
  } else {
    foreign[0] = 'M', foreign[1] = 'Z', foreign[0x3c] = 0x80;
    foreign[0x80] = 'P', foreign[0x81] = 'E';
    foreign[0x84] = 0x64, foreign[0x85] = 0x86;  // x86-64
    foreign[0x80 + 23] = 0x20;                   // a DLL
  }
  const std::filesystem::path foreignPath = dir / "other_platform_module";
  std::ofstream(foreignPath, std::ios::binary)
      .write(reinterpret_cast<const char*>(foreign.data()), static_cast<std::streamsize>(foreign.size()));
  const std::filesystem::path emptyPath = dir / "empty_module";
  std::ofstream(emptyPath, std::ios::binary).flush();

  struct Case {
    std::filesystem::path path;
    const char* phrase;
  };
  const Case cases[] = {
      {foreignPath, "built for another platform"},
      {emptyPath, "is an empty file"},
      {dir / "no_such_module", "does not exist"},
      {dir, "is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    const Checked checked = Check(c.path);
    ASSERT_EQ(checked.report.lines.size(), 1u) << checked.output;
    const CheckLine& line = checked.report.lines.front();
    EXPECT_EQ(line.name, "load");
    EXPECT_EQ(line.verdict, Verdict::kFail);
    const std::string first = checked.output.substr(0, checked.output.find('\n'));
    EXPECT_NE(first.find("FAIL  load: " + c.path.string()), std::string::npos) << first;
    EXPECT_NE(first.find(c.phrase), std::string::npos) << first;
  }
  std::filesystem::remove_all(dir);
}

TEST(CheckModule, SaysWhichPropertiesItDoesNotCheck) {
  const Checked checked = Check(RG_GROUND_MODULE);
  const std::size_t heading = checked.output.find("Not checked by this host:");
  ASSERT_NE(heading, std::string::npos);
  ASSERT_FALSE(PropertiesNotChecked().empty());
  for (const std::string& property : PropertiesNotChecked()) {
    EXPECT_NE(checked.output.find("  - " + property, heading), std::string::npos) << property;
  }
}

TEST(CheckModule, LogsEveryCallAndCallbackWithArgumentsAndResult) {
  std::ostringstream logText;
  CallLog log(&logText);
  const Checked checked = Check(RG_GROUND_MODULE, &log);
  ASSERT_TRUE(checked.report.passed());
  const std::string text = logText.str();
  for (const char* expected : {
           "GetVersionNumber() = 2\n",
           "UDCmodelOpt() = 9\n",
           "UDMInit(message=",
           "record holds 02 00 28 01 00 00\n",
           "ListNodeInfo2(index=2) = 0x",
           "ListNodeInfo2(index=3) = null\n",
           "UDMMain64(callType=1, name=null, argument=null, result=null, instance=0x",
           ", *result = 3.75\n",
           // A call that makes callbacks opens a block around them.
           "UDMMain64(callType=2, name=null, argument=null, result=null, instance=",
           ") {\n  QueryCallback(request=4, target=0x",
           ", size=260) = 0, wrote \"check_odd\"\n} = 0\n",
           "ListNodeInfo2(index=65537) = null\n",
           "  MessageCallback(level=2, text=\"Kalvaro - check_name_fails : Error retrieving model instance name !\")\n",
           "= 28195\n",
           "= 28003\n",
       }) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  }
  // The log is not mixed into the report.
  EXPECT_EQ(checked.output.find("UDMMain64("), std::string::npos);
}

TEST(CheckCommand, ExitsWithZeroOneOrTwoAndWritesJunitWhole) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "rg_host_check_junit";
  std::filesystem::create_directories(dir);
  struct Case {
    const char* path;
    int status;
    const char* inXml;
  };
  const Case cases[] = {
      {RG_GROUND_MODULE, kExitOk, "<system-out>NOTE returns 0; the interface does not require"},
      {RG_FAULTY_STRAY_WRITE, kExitFailed, "<failure type=\"writes\" message=\"call 3 wrote outside its slots"},
      {RG_NOT_A_LIBRARY, kExitNotLoaded, "<failure type=\"load\""},
      // A library that crashes while it loads cannot be loaded at all; the
      // report still ends with its summary.
      {RG_FAULTY_CRASH_AT_LOAD, kExitNotLoaded, "<failure type=\"load\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CheckRequest request;
    request.module = c.path;
    request.junitPath = (dir / "report.xml").string();
    request.timeLimit = 1.0;
#ifdef RG_HOST_PROGRAM
    request.hostProgram = RG_HOST_PROGRAM;
#endif
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(CheckCommand(request, out, err), c.status) << out.str() << err.str();
    EXPECT_NE(out.str().find("\nsummary: "), std::string::npos) << out.str();
    std::ifstream file(request.junitPath, std::ios::binary);
    const std::string xml((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(xml.rfind("<?xml", 0), 0u);
    EXPECT_NE(xml.find(c.inXml), std::string::npos) << xml;
    EXPECT_NE(xml.find("</testsuites>\n"), std::string::npos);
    // One test case per line of the report.
    std::size_t testCases = 0;
    for (std::size_t at = xml.find("<testcase "); at != std::string::npos; at = xml.find("<testcase ", at + 1)) {
      ++testCases;
    }
    std::size_t lines = 0;
    std::istringstream report(out.str());
    for (std::string line; std::getline(report, line);) {
      for (const char* verdict : {"PASS  ", "FAIL  ", "NOTE  ", "SKIP  "})
        lines += line.rfind(verdict, 0) == 0 ? 1u : 0u;
    }
    EXPECT_EQ(testCases, lines);
  }
  // A directory is refused and left as it was.
  CheckRequest request;
  request.module = RG_GROUND_MODULE;
  request.junitPath = dir.string();
#ifdef RG_HOST_PROGRAM
  request.hostProgram = RG_HOST_PROGRAM;
#endif
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(CheckCommand(request, out, err), kExitFailed);
  EXPECT_NE(err.str().find("is a directory"), std::string::npos) << err.str();
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  // A file that cannot be written fails the command and leaves nothing
  // behind, not even the temporary file.
  const std::filesystem::path missing = dir / "no_such_folder" / "report.xml";
  request.junitPath = missing.string();
  err.str({});
  EXPECT_EQ(CheckCommand(request, out, err), kExitFailed);
  EXPECT_NE(err.str().find("cannot be written"), std::string::npos) << err.str();
  EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace rg::host
