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

#include "check/junit.h"
#include "cli/check_command.h"
#include "kit/binary_format.h"
#include "kit/call_log.h"

namespace rg::host {
namespace {

struct Checked {
  CheckReport report;
  std::string output;
};

// A module whose fault is a hang is given a short limit, so that its groups
// end quickly; every other module a limit far beyond any one call of it, even
// on a loaded machine under a sanitizer, so that no verdict here hangs on the
// machine's speed.
constexpr double kHangLimit = 1.0;
constexpr double kLimit = 60.0;

CheckOptions Options(CallLog* log = nullptr, double timeLimit = kLimit) {
  CheckOptions options;
  options.timeLimit = timeLimit;
#ifdef RG_HOST_PROGRAM
  options.hostProgram = RG_HOST_PROGRAM;
#endif
  options.log = log;
  return options;
}

Checked Check(const std::filesystem::path& path, CallLog* log = nullptr, bool verbose = false,
              double timeLimit = kLimit) {
  std::ostringstream out;
  CheckOptions options = Options(log, timeLimit);
  options.verbose = verbose;
  CheckReport report = CheckModule(path, out, options);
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
                                               "call 5 with a null name",    "call 2 before any UDMInit",
                                               "long instance name",         "name without a terminator",
                                               "instances in parallel"};

// The lines of rules that bind the ground element alone.
const char* const kGroundRules[] = {"the ground's options and record",
                                    "ground element",
                                    "the ground's writes per call",
                                    "the ground's blocks per call",
                                    "the ground's reports only in call 2",
                                    "output index conversion",
                                    "torque after call 1",
                                    "call 6 without a MatrixBlock"};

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
    bool ground;                         // the ground element, whose own checks run too
    const char* skippedFor;              // non-null: why any SKIP line is skipped
  };
  const Case cases[] = {
      {RG_GROUND_MODULE, {}, nullptr, true, nullptr},
      {RG_FAULTY_NONE, {}, nullptr, true, nullptr},
      {RG_LITERAL_MODULE,
       {"UDMInit with a null record", "call 5 with a null result", "call 6 with a null result",
        "call 6 with a null argument", "call 5 with a null name", "call 2 before any UDMInit"},
       nullptr,
       true,
       nullptr},
      // Locks reached past the host: said so, and the lock checks go on by
      // the blocks' lock counts.
      {RG_FAULTY_HIDDEN_LOCKS,
       {},
       "the module reaches the functions some other way",
       true,
       "do not reach this host's wrappers"},
      // Another element of the interface: the interface checks alone, the
      // ground's own skipped or left out.
      {RG_FAULTY_OTHER_ELEMENT, {}, nullptr, false, "not the ground element"},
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
    // own checks for another element, what untraced locks hide.
    for (const CheckLine& line : checked.report.lines) {
      if (line.verdict != Verdict::kSkip) continue;
      SCOPED_TRACE(line.name);
      ASSERT_NE(c.skippedFor, nullptr) << line.detail;
      EXPECT_NE(line.detail.find(c.skippedFor), std::string::npos) << line.detail;
    }
    // The ground's own rules, each on a line of its own: judged for the
    // ground, a SKIP that says why for any other element.
    for (const char* rule : kGroundRules) {
      SCOPED_TRACE(rule);
      const CheckLine* line = checked.report.Find(rule);
      ASSERT_NE(line, nullptr) << checked.output;
      const bool unseen = c.notedTracing != nullptr && std::string(rule) == "the ground's blocks per call";
      EXPECT_EQ(line->verdict, c.ground && !unseen ? Verdict::kPass : Verdict::kSkip) << line->detail;
    }
    // Those SKIP lines leave nothing of another element unchecked; what
    // untraced locks hide is said.
    const std::vector<std::string> unchecked = NotCheckedInThisRun(checked.report);
    EXPECT_EQ(unchecked.empty(), c.notedTracing == nullptr) << checked.output;
    for (const std::string& item : unchecked) EXPECT_EQ(item.find("not the ground element"), std::string::npos) << item;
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
     {"call sequence"},
     Aspect::kCrash,
     "the module crashed in call 4"},
    // One cause, one line, however many groups it cut short.
    {"an exit in call 3",
     RG_FAULTY_EXIT_IN_CALL_3,
     "call sequence",
     {"call sequence"},
     Aspect::kCrash,
     "the module crashed in call 3"},
    {"a hang in call 4",
     RG_FAULTY_HANG,
     "call sequence",
     {"call sequence"},
     Aspect::kHang,
     "call 4 did not return within 1 s; the group's process was stopped; not run because of it: the rest of the "
     "group call sequence, and the groups locks the host holds"},
    // An evaluation that fails leaves no torque behind for the output either.
    {"an error result",
     RG_FAULTY_EVALUATE_ERROR,
     "call 3 evaluate",
     {"ground element", "call 3 evaluate", "call 6 output values", "output index conversion",
      "call 6 without a MatrixBlock", "two instances"},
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
    {"a second UDMInit that keeps the first callbacks",
     RG_FAULTY_SECOND_INIT_IGNORED,
     "a second UDMInit",
     {"a second UDMInit"},
     Aspect::kRequest,
     "asked the QueryCallback of the first UDMInit"},
    {"an output name matched whatever its case",
     RG_FAULTY_CASE_BLIND_NAME,
     "call 5 output names",
     {"call 5 output names"},
     Aspect::kValue,
     "call 5 with \"m\" gave 1, expected 0"},
    {"the torque carried through a float",
     RG_FAULTY_FLOAT_TORQUE,
     "call 6 output values",
     {"ground element", "call 6 output values", "call 6 without a MatrixBlock"},
     Aspect::kValue,
     "gave 3.75, expected 3.7500000009313226"},
    {"the torque kept by call 1",
     RG_FAULTY_TORQUE_KEPT,
     "torque after call 1",
     {"torque after call 1"},
     Aspect::kValue,
     "call 6 for M after call 1, before any call 3 gave 2.5000000009313226"},
    {"call 6 that needs a MatrixBlock",
     RG_FAULTY_OUTPUT_NEEDS_MATRIX,
     "call 6 without a MatrixBlock",
     {"call 6 without a MatrixBlock"},
     Aspect::kResult,
     "call 6 for M with matrixHandle 0 returned 28195"},
    // The ground's own rules: one line each, whichever calls broke them.
    {"a write into reserved InstanceBlock bytes",
     RG_FAULTY_RESERVED_WRITE,
     "the ground's writes per call",
     {"the ground's writes per call"},
     Aspect::kWrites,
     "InstanceBlock bytes 12-19 (reserved bytes 12-19)"},
    {"a message outside call 2",
     RG_FAULTY_MESSAGE_IN_CALL_3,
     "the ground's reports only in call 2",
     {"the ground's reports only in call 2"},
     Aspect::kMessages,
     "only call 2 reports"},
    {"a solver block locked by call 1",
     RG_FAULTY_VECTOR_IN_CALL_1,
     "the ground's blocks per call",
     {"the ground's blocks per call"},
     Aspect::kLocks,
     "call 1 locked the VectorBlock, which the ground's call type 1 has no use for"},
    // A write into a declared slot is named by what it holds.
    {"a write into the torque's value slot",
     RG_FAULTY_VALUE_WRITE,
     "call 3 evaluate",
     {"call 3 evaluate"},
     Aspect::kWrites,
     "(the value of M (slot 2))"},
    {"an argument read by a call that has no use for it",
     RG_FAULTY_NAME_READ_IN_CALL_3,
     "arguments a call does not use",
     {"arguments a call does not use"},
     Aspect::kReads,
     "read its name, which only call 5 reads"},
    {"the frame's blocks unlocked in the order they were locked",
     RG_FAULTY_UNLOCK_ORDER,
     "lock order",
     {"lock order"},
     Aspect::kLocks,
     "call 1 unlocked the InstanceBlock before the SimulatorBlock"},
    // The interface's text leads to a plain "%s"; the host broke its side,
    // but the module still read memory it was not given.
    {"a name read past its field",
     RG_LITERAL_UNBOUNDED_NAME,
     "name without a terminator",
     {"name without a terminator"},
     Aspect::kReads,
     "read byte 296 of its InstanceBlock of 296 bytes, past its end (the host left the name without a terminator"},
    {"an offset read as its low byte",
     RG_FAULTY_OFFSET_AS_BYTE,
     "slots past offset 32767",
     {"slots past offset 32767"},
     Aspect::kEntries,
     "call 2 wrote entry 0 (with slots past offset 32767) otherwise than with other offsets"},
    {"an offset of 0 taken for a missing block",
     RG_FAULTY_ZERO_OFFSET_ABSENT,
     "slots at offset 0",
     {"slots at offset 0"},
     Aspect::kResult,
     "a call returned 28195 (with slots at offset 0), not 0"},
    {"a host request in another call form",
     RG_FAULTY_HOST_REQUEST_FORM,
     "host requests 1-3",
     {"host requests 1-3"},
     Aspect::kRequest,
     "request 1 has the request argument 1, not 4"},
    {"the ground's terminal described in other words",
     RG_FAULTY_OTHER_DESCRIPTION,
     "the ground's options and record",
     {"the ground's options and record"},
     Aspect::kDeclarations,
     "declaration 0 is described as \"Rotational ground\", not \"Ground node\""},
    {"a count read as a signed number",
     RG_FAULTY_COUNT_AS_INT16,
     "entry count mismatch",
     {"entry count mismatch"},
     Aspect::kMessages,
     "#entries = -32764 !"},
    // Handles here carry bits past the low 32 on Linux, so every check that
    // locks the VectorBlock sees it; under Windows only the handles this
    // host disguises do.
    {"a handle kept in 32 bits",
     RG_FAULTY_TRUNCATED_HANDLE,
     "handles with high bits",
#if defined(_WIN32)
     {"handles with high bits"},
#else
     {"call 2 matrix entries", "matrix entries", "ground element", "call 4 block check", "call 3 evaluate",
      "call 6 output values", "vector or matrix block that fails to lock", "locks the host holds",
      "handles with high bits", "failed instance-name request", "entry count mismatch", "output index conversion",
      "call 6 without a MatrixBlock", "two instances", "call 2 before any UDMInit", "long instance name",
      "name without a terminator"},
#endif
     Aspect::kLocks,
     "call 2 with handles past 32 bits locked 0x"},
    {"the InstanceBlock touched after its unlock",
     RG_FAULTY_WRITE_AFTER_UNLOCK,
     "blocks outside the module's locks",
     {"blocks outside the module's locks"},
     Aspect::kReads,
     "call 3 read byte 0 of its InstanceBlock while it held no lock on it"},
    {"the VectorBlock written after its unlock",
     RG_FAULTY_VECTOR_AFTER_UNLOCK,
     "blocks outside the module's locks",
     {"blocks outside the module's locks"},
     Aspect::kWrites,
     "of its VectorBlock while it held no lock on it"},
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
  const Checked checked = Check(c.path, nullptr, false, c.aspect == Aspect::kHang ? kHangLimit : kLimit);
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

// A module that finds GlobalLock at run time is never handed bytes through
// the lock trace. On Linux its InstanceBlock is placed at a no-access page
// all the same; on Windows the check says it could not be made.
TEST(CheckModule, SeesOrSkipsAReadPastTheInstanceBlockOfAModuleWhoseLocksAreNotTraced) {
  const Checked checked = Check(RG_FAULTY_HIDDEN_LOCKS_READ_PAST);
  const CheckLine* line = checked.report.Find("reads past the InstanceBlock");
  ASSERT_NE(line, nullptr) << checked.output;
#if defined(_WIN32)
  EXPECT_EQ(line->verdict, Verdict::kSkip) << checked.output;
  EXPECT_NE(line->detail.find("never handed the InstanceBlock that ends at a no-access page"), std::string::npos);
#else
  EXPECT_EQ(checked.report.FailedNames(), std::vector<std::string>{"reads past the InstanceBlock"}) << checked.output;
  EXPECT_TRUE(line->Has(Aspect::kReads)) << ProblemTexts(*line);
  EXPECT_NE(ProblemTexts(*line).find("call 3 read byte 296"), std::string::npos) << ProblemTexts(*line);
#endif
}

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

#ifdef RG_EXAMPLE_DAMPER
// Requests 1-3 are this host's to answer: without --answer they fail, with
// it every instance's call 2 gets the text, in each group's process, and the
// element reads it. A request of the wrong form is a faulty module's case.
TEST(CheckModule, AnswersRequestsOneToThreeWithTheTextsItIsGiven) {
  struct Case {
    HostRequestAnswers answers;
    const char* answered;
  };
  for (const Case& c : {Case{{}, "answered with failure"}, Case{{"250m", std::nullopt, "x"}, "answered with a text"}}) {
    SCOPED_TRACE(c.answered);
    std::ostringstream out;
    CheckOptions options = Options();
    options.answers = c.answers;
    const CheckReport report = CheckModule(RG_EXAMPLE_DAMPER, out, options);
    EXPECT_TRUE(report.passed()) << out.str();
    const auto line = std::find_if(report.lines.begin(), report.lines.end(),
                                   [](const CheckLine& l) { return l.name == "host requests 1-3"; });
    ASSERT_NE(line, report.lines.end()) << out.str();
    EXPECT_EQ(line->verdict, Verdict::kNote);
    EXPECT_NE(line->detail.find(std::string("request 1 for 128 bytes, ") + c.answered), std::string::npos)
        << line->detail;
  }
}
#endif

TEST(CheckModule, SaysWhichPropertiesItDoesNotCheck) {
  const Checked checked = Check(RG_GROUND_MODULE);
  const std::size_t heading = checked.output.find("Not checked by this host:");
  ASSERT_NE(heading, std::string::npos);
  ASSERT_FALSE(PropertiesNotChecked().empty());
  for (const std::string& property : PropertiesNotChecked()) {
    EXPECT_NE(checked.output.find("  - " + property, heading), std::string::npos) << property;
  }
}

// A NOTE says in a few words what the module chose; --verbose says why it
// is a NOTE too. The JUnit file always has it in full.
TEST(CheckModule, ShowsEachNoteInAFewWordsAndInFullWhenVerbose) {
  const Checked brief = Check(RG_GROUND_MODULE);
  const Checked full = Check(RG_GROUND_MODULE, nullptr, true);
  EXPECT_NE(brief.output.find("\nNOTE  UDMInit with a null record: returns 0\n"), std::string::npos) << brief.output;
  EXPECT_NE(full.output.find("\nNOTE  UDMInit with a null record: returns 0; the interface does not require a module "
                             "to accept one\n"),
            std::string::npos)
      << full.output;
  for (const CheckLine& line : brief.report.lines) {
    if (line.verdict != Verdict::kNote) continue;
    SCOPED_TRACE(line.name);
    EXPECT_FALSE(line.brief.empty());
    EXPECT_LT(line.brief.size(), line.detail.size());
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
           ", *result = 3.7500000009313226\n",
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
    request.timeLimit = kLimit;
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
  // A directory is refused before the run and left as it was.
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
  EXPECT_EQ(out.str(), "");
  // So is a file whose folder does not exist, and nothing is left behind.
  const std::filesystem::path missing = dir / "no_such_folder" / "report.xml";
  request.junitPath = missing.string();
  err.str({});
  EXPECT_EQ(CheckCommand(request, out, err), kExitFailed);
  EXPECT_NE(err.str().find("does not exist"), std::string::npos) << err.str();
  EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
  EXPECT_EQ(out.str(), "");
  // A file of the user's beside the report is never touched, whatever its
  // name, and no temporary file stays after the run.
  const std::filesystem::path beside = dir / "beside";
  std::filesystem::create_directories(beside);
  const std::filesystem::path report = beside / "kept.xml";
  for (const char* neighbour : {"kept.xml.partial", "kept.xml.tmp"}) {
    std::ofstream(beside / neighbour, std::ios::binary) << "the user's own";
  }
  request.junitPath = report.string();
  EXPECT_EQ(CheckCommand(request, out, err), kExitOk) << err.str();
  EXPECT_TRUE(std::filesystem::is_regular_file(report));
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(beside)) {
    ++files;
    if (entry.path() == report) continue;
    std::ifstream kept(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "the user's own") << entry.path();
  }
  EXPECT_EQ(files, 3u);
  std::filesystem::remove_all(dir);
}

// The JUnit text is UTF-8 XML 1.0 whatever bytes a module's path or its
// messages hold.
TEST(CheckCommand, WritesValidXmlTextWhateverBytesItIsGiven) {
  struct Case {
    std::string bytes;
    std::string xml;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"<a & \"b\" 'c'>", "&lt;a &amp; &quot;b&quot; &apos;c&apos;&gt;"},
      // Escaped as the report shows them, line breaks, tabs and DEL included.
      {"line\nnext\ttab\rreturn", "line\\x0anext\\x09tab\\x0dreturn"},
      {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82"},
      // Bytes that are no UTF-8: a lone continuation, a cut sequence, an
      // overlong form, a surrogate, past U+10FFFF, a non-character.
      {"\x80", "\\x80"},
      {"\xc3", "\\xc3"},
      {"\xc0\xaf", "\\xc0\\xaf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"\xef\xbf\xbf", "\\xef\\xbf\\xbf"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    EXPECT_EQ(XmlText(c.bytes), c.xml);
  }
  CheckReport report;
  report.lines.push_back({"name \xff", Verdict::kFail, "", {{Aspect::kMessages, "sent \x01\xfe"}}, "group"});
  const std::string xml = JunitXml(report, "module\x80.so");
  EXPECT_NE(xml.find("<testsuite name=\"module\\x80.so\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("name=\"name \\xff\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("message=\"sent \\x01\\xfe\""), std::string::npos) << xml;
}

}  // namespace
}  // namespace rg::host
