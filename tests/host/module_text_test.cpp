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

TEST(Escaped, ShowsEveryByteOfNoPrintableUtf8CharacterAsAnEscape) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"printable ASCII, quotes and backslashes", "a \"b\" \\x1b ~", "a \"b\" \\x1b ~"},
      {"C0 controls", std::string("a\n\t\r\x1b[2J\x07\0z", 11), "a\\x0a\\x09\\x0d\\x1b[2J\\x07\\x00z"},
      {"DEL", "a\x7f", "a\\x7f"},
      {"two-, three- and four-byte characters", "\xc3\xb6 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\xc3\xb6 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"the C1 controls, CSI among them", "\xc2\x80\xc2\x9b\xc2\x9f\xc2\xa0", "\\xc2\\x80\\xc2\\x9b\\xc2\\x9f\xc2\xa0"},
      {"a lone byte of Latin-1", "R\xf6tational \x9b", "R\\xf6tational \\x9b"},
      {"a continuation byte without its lead", "\x80z", "\\x80z"},
      {"a sequence cut short", "\xe2\x82", "\\xe2\\x82"},
      {"a sequence cut by an ASCII byte", "\xe2\x82z", "\\xe2\\x82z"},
      {"overlong forms", "\xc0\xaf \xe0\x80\xaf \xf0\x80\x80\xaf", "\\xc0\\xaf \\xe0\\x80\\xaf \\xf0\\x80\\x80\\xaf"},
      {"surrogates", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80 \xf5\x80\x80\x80", "\\xf4\\x90\\x80\\x80 \\xf5\\x80\\x80\\x80"},
      {"U+FFFE and U+FFFF, no XML characters", "\xef\xbf\xbe\xef\xbf\xbf\xef\xbf\xbd",
       "\\xef\\xbf\\xbe\\xef\\xbf\\xbf\xef\xbf\xbd"},
      {"nothing", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Escaped(c.text), c.shown);
    EXPECT_EQ(Escaped(c.shown), c.shown) << "an escaped text is its own escape";
    EXPECT_EQ(Quote(c.text), "\"" + c.shown + "\"");
  }
}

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
