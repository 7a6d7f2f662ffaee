// What a module supplies (declared names, natures, descriptions, messages)
// is the module's to choose, and may hold terminal control sequences or bytes
// that are no UTF-8. Wherever the host shows it (check's report and its
// JUnit file, simulate's messages and CSV) it is escaped as netlist text is,
// by one function, and nothing but text reaches the terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "check/checker.h"
#include "check/junit.h"
#include "cli/simulate_command.h"
#include "kit/text.h"

namespace rg::host {
namespace {

// Whether `text` holds a control byte other than the line ends of its own
// lines, or a byte that is not printable UTF-8.
bool HoldsRawText(const std::string& text) {
  std::string lines = text;
  lines.erase(std::remove(lines.begin(), lines.end(), '\n'), lines.end());
  return Escaped(lines) != lines;
}

TEST(ModuleText, CheckReportAndJunitShowWhatTheModuleDeclaredAndSentEscaped) {
  CheckOptions options;
  options.timeLimit = 5.0;
#ifdef RG_HOST_PROGRAM
  options.hostProgram = RG_HOST_PROGRAM;
#endif
  std::ostringstream out;
  const CheckReport report = CheckModule(RG_FAULTY_CONTROL_TEXT_BAD_OUTPUT, out, options);
  const std::string text = out.str();
  EXPECT_FALSE(HoldsRawText(text)) << text;
  // The declarations, a message and a FAIL line that names an output.
  for (const char* shown :
       {"PASS  declaration 0: terminal \"G\\x1b[2JND\", nature \"ROTATIONAL_V\", description \"Ground\\x0d node\"",
        "PASS  declaration 2: output \"M\\x1b[31m\", description \"Torque\\x1b[8m \xc3\xb6\"",
        "1 message: level 1 \"Kalvaro - check_odd : \\x1b]0;owned\\x07torque \\xff\\x0anext line\"",
        "FAIL  call 6 output values: call 6 for output M\\x1b[31m (index 1) returned 28194"}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  }

  const std::string xml = JunitXml(report, RG_FAULTY_CONTROL_TEXT_BAD_OUTPUT);
  EXPECT_FALSE(HoldsRawText(xml)) << xml;
  EXPECT_NE(xml.find("message=\"call 6 for output M\\x1b[31m (index 1) returned 28194"), std::string::npos) << xml;
  EXPECT_NE(xml.find("output &quot;M\\x1b[31m&quot;, description &quot;Torque\\x1b[8m \xc3\xb6&quot;"),
            std::string::npos)
      << xml;
}

TEST(ModuleText, SimulateForwardsMessagesAndNamesColumnsEscaped) {
  std::istringstream netlist("node hub\ntorque T1 0 hub const value=1\ndamper D1 hub 0 d=1\nmodule G1 \"" +
                             std::string(RG_FAULTY_CONTROL_TEXT) + "\" hub 0\ntran step=0.5 stop=1\n");
  SimulateRequest request;
  request.netlist = "-";
  request.input = &netlist;
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(SimulateCommand(request, out, err), kExitOk) << err.str();
  EXPECT_EQ(out.str().substr(0, out.str().find('\n')), "time,hub,G1.M\\x1b[31m");
  const std::string message =
      "standard input:4: message from module instance G1 (level 1): Kalvaro - G1 : "
      "\\x1b]0;owned\\x07torque \\xff\\x0anext line\n";
  EXPECT_FALSE(err.str().empty());
  EXPECT_FALSE(HoldsRawText(err.str())) << err.str();
  // One message a call 3, each as it was sent.
  for (std::size_t at = 0; at < err.str().size(); at += message.size()) {
    EXPECT_EQ(err.str().substr(at, message.size()), message);
  }
}

}  // namespace
}  // namespace rg::host
