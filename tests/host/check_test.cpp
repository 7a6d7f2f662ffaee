// The checker against our module, which passes every check, and against small
// faulty modules, each of which fails exactly the check that should see its
// fault. The faulty module without a fault switched on passes too, so each
// failure below comes from the one fault and nothing else.
#include "host/checker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/binary_format.h"
#include "host/call_log.h"

namespace rg::host {
namespace {

struct Checked {
  CheckReport report;
  std::string output;
};

Checked Check(const std::filesystem::path& path, CallLog* log = nullptr) {
  std::ostringstream out;
  CheckReport report = CheckModule(path, out, log);
  return {std::move(report), out.str()};
}

std::string ProblemTexts(const CheckLine& line) {
  std::string text;
  for (const Problem& problem : line.problems) text += problem.text + "\n";
  return text;
}

TEST(CheckModule, PassesOurModuleAndTheFaultyModuleWithoutAFault) {
  for (const char* path : {RG_GROUND_MODULE, RG_FAULTY_NONE}) {
    SCOPED_TRACE(path);
    const Checked checked = Check(path);
    EXPECT_TRUE(checked.report.passed()) << checked.output;
    for (const CheckLine& line : checked.report.lines) {
      SCOPED_TRACE(line.name);
      EXPECT_EQ(line.verdict, Verdict::kPass);
    }
    // Every group of the check ran, down to the last one.
    EXPECT_NE(checked.report.Find("long instance name"), nullptr);
    EXPECT_NE(checked.output.find("summary: PASS"), std::string::npos);
  }
}

TEST(CheckModule, ReportsEachFaultInTheCheckThatShouldSeeIt) {
  struct Case {
    const char* label;
    const char* path;
    const char* seenBy;                      // the check that sees the fault itself
    std::vector<std::string> failingChecks;  // it, and any that fail in consequence, in report order
    Aspect aspect;
    const char* phrase;                      // in the reason of `seenBy`
  };
  const Case cases[] = {
      {"a lock left held", RG_FAULTY_LEAKED_LOCK, "call 3 evaluate", {"call 3 evaluate"}, Aspect::kLocks,
       "left the VectorBlock locked"},
      {"a write outside the slots", RG_FAULTY_STRAY_WRITE, "call 3 evaluate", {"call 3 evaluate"}, Aspect::kWrites,
       "guard past the right-hand-side slots"},
      // An evaluation that fails leaves no torque behind for the output either.
      {"an error result", RG_FAULTY_EVALUATE_ERROR, "call 3 evaluate", {"call 3 evaluate", "call 6 output values"},
       Aspect::kResult, "returned 28003"},
      // The host cannot answer a request for a handle it never issued, so the
      // module reports a failed request with no name in its messages, and
      // the entry count mismatch comes with that second message.
      {"the handle converted to a double", RG_FAULTY_HANDLE_AS_DOUBLE, "instance-name request",
       {"call 2 matrix entries", "instance-name request", "failed instance-name request", "entry count mismatch",
        "long instance name"},
       Aspect::kRequest, "(the handle was converted to a double)"},
      {"an index outside the element's variables", RG_FAULTY_BAD_INDEX, "matrix entries", {"matrix entries"},
       Aspect::kEntries, "entry 0 has index 3, outside the element's 3 variables 0-2"},
      {"the wrong code for a block that fails to lock", RG_FAULTY_WRONG_LOCK_CODE,
       "vector or matrix block that fails to lock", {"vector or matrix block that fails to lock"}, Aspect::kResult,
       "call 3 with a MatrixBlock that fails to lock returned 28195"},
      {"a message longer than 255 characters", RG_FAULTY_UNCUT_NAME, "long instance name", {"long instance name"},
       Aspect::kMessages, "characters at level 2, more than 255"},
      {"a name failure at the wrong level", RG_FAULTY_WRONG_LEVEL, "failed instance-name request",
       {"failed instance-name request"}, Aspect::kMessages, "expected one message at level 2"},
      {"no UDMMain64", RG_FAULTY_NO_MAIN, "entry points", {"entry points"}, Aspect::kEntryPoints,
       "lacks the entry point UDMMain64"},
      {"a file that is no library", RG_NOT_A_LIBRARY, "load", {"load"}, Aspect::kLoad, "is a text file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Checked checked = Check(c.path);
    EXPECT_FALSE(checked.report.passed());
    EXPECT_EQ(checked.report.FailedNames(), c.failingChecks) << checked.output;
    const CheckLine* line = checked.report.Find(c.seenBy);
    ASSERT_NE(line, nullptr) << checked.output;
    EXPECT_TRUE(line->Has(c.aspect)) << ProblemTexts(*line);
    EXPECT_NE(ProblemTexts(*line).find(c.phrase), std::string::npos) << ProblemTexts(*line);
    EXPECT_NE(checked.output.find("summary: FAIL"), std::string::npos);
  }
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
           "  MessageCallback(level=2, text=\"Kalvaro - check_name_fails : Error retrieving model instance name !\")\n",
           "= 28195\n",
           "= 28003\n",
       }) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  }
  // The log is not mixed into the report.
  EXPECT_EQ(checked.output.find("UDMMain64("), std::string::npos);
}

}  // namespace
}  // namespace rg::host
