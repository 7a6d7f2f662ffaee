// Bad netlists: each bad line gets one message that names the file, the line
// and the cause, and the run stops before any result exists.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "simulate/netlist.h"
#include "simulate/simulation.h"

namespace rg::host {
namespace {

std::string Quoted(const char* path) { return "\"" + std::string(path) + "\""; }

std::string FileName(const char* path) { return std::filesystem::path(path).filename().string(); }

// A network that runs; each case replaces or adds lines.
std::vector<std::string> GoodLines() {
  return {
      "node a b",                                        // 1
      "torque T1 0 a step to=2",                         // 2
      "inertia J1 a J=1",                                // 3
      "damper D1 a b d=1",                               // 4
      "module G1 " + Quoted(RG_GROUND_MODULE) + " b 0",  // 5
      "tran step=1m stop=3m",                            // 6
  };
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The message of the first fault, or "" when the netlist runs.
std::string ErrorOf(const std::vector<std::string>& lines) {
  try {
    const Netlist netlist = ParseNetlist(Join(lines), "bad.net", ".");
    std::ostringstream messages;
    SimulationOptions options;
    options.messages = &messages;
    (void)Simulate(netlist, options);
  } catch (const InputError& error) {
    return error.what();
  }
  return "";
}

std::vector<std::string> With(std::vector<std::string> lines, std::size_t line, const std::string& text) {
  if (line > lines.size()) {
    lines.push_back(text);
  } else {
    lines[line - 1] = text;
  }
  return lines;
}

std::vector<std::string> Without(std::vector<std::string> lines, std::size_t line) {
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(line - 1));
  return lines;
}

TEST(NetlistErrors, TheGoodNetlistRuns) {
  EXPECT_EQ(ErrorOf(GoodLines()), "");
  // A byte-order mark before the first statement is skipped.
  std::vector<std::string> marked = GoodLines();
  marked[0] = "\xEF\xBB\xBF" + marked[0];
  EXPECT_EQ(ErrorOf(marked), "");
}

TEST(NetlistValues, AreTheExactDecimalTheyWrite) {
  struct Case {
    const char* text;
    double value;
  };
  for (const Case& c :
       {Case{"1.5k", 1500.0}, Case{"1e-6", 1e-6}, Case{"2.5m", 0.0025}, Case{"100u", 1e-4}, Case{"-4.75", -4.75},
        Case{"+3", 3.0}, Case{".5", 0.5}, Case{"5.", 5.0}, Case{"1E3", 1000.0}, Case{"33n", 33e-9}, Case{"7p", 7e-12},
        Case{"2M", 2e-3}, Case{"0.1", 0.1}, Case{"1e308", 1e308}, Case{"12.5e-1k", 1250.0}}) {
    SCOPED_TRACE(c.text);
    const Netlist netlist = ParseNetlist("node a\ninertia J1 a J=1\ntorque T1 0 a const value=" + std::string(c.text) +
                                             "\ntran step=1m stop=1\n",
                                         "v.net", ".");
    EXPECT_EQ(netlist.elements[1].shape.value, c.value);
  }
}

// Settings from the command line replace a parameter the line gives or add
// one it leaves out, read by the netlist's own rules, the last one winning.
TEST(NetlistSettings, ReplaceOrAddParametersByTheNetlistsRules) {
  const std::string text = Join(GoodLines());
  auto parsed = [&](const std::vector<std::string>& texts) {
    std::vector<ParameterSetting> settings;
    for (const std::string& setting : texts) settings.push_back(ParseParameterSetting(setting));
    return ParseNetlist(text, "good.net", ".", settings);
  };
  const Netlist netlist = parsed({"J1.J=250m", "T1.from=-1", "T1.at=1m", "tran.stop=9m", "D1.d=2", "D1.d=3"});
  EXPECT_EQ(netlist.elements[0].shape.from, -1.0);  // T1
  EXPECT_EQ(netlist.elements[0].shape.at, 0.001);
  EXPECT_EQ(netlist.elements[0].shape.to, 2.0);
  EXPECT_EQ(netlist.elements[1].value, 0.25);  // J1
  EXPECT_EQ(netlist.elements[2].value, 3.0);   // D1
  EXPECT_EQ(netlist.stop, 0.009);

  struct Case {
    std::vector<std::string> settings;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"J9.J=1"}, "--set: J9.J=1: good.net has no element named \"J9\""},
      {{"J1.x=1"}, "good.net:3: inertia J1 (--set) has no parameter \"x\" (it takes J)"},
      {{"J1.J=0"}, "good.net:3: inertia J1 (--set): J must be greater than 0, not 0"},
      {{"J1.J=1,5"},
       "good.net:3: inertia J1 (--set): J=1,5 holds a comma, which is neither a decimal point nor a thousands "
       "separator here (write 1.5 or 1500)"},
      {{"tran.step=1"}, "good.net:6: tran: the step is longer than the whole run (stop)"},
      {{"J1J=1"}, "--set: \"J1J=1\" is not ELEMENT.PARAM=VALUE (e.g. J1.J=250m or tran.stop=2)"},
      {{"J1.J="}, "--set: \"J1.J=\" is not ELEMENT.PARAM=VALUE (e.g. J1.J=250m or tran.stop=2)"},
      {{".J=1"}, "--set: \".J=1\" is not ELEMENT.PARAM=VALUE (e.g. J1.J=250m or tran.stop=2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings.front());
    try {
      (void)parsed(c.settings);
      ADD_FAILURE() << "no error";
    } catch (const InputError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

// A module's requestN=TEXT: the text its request N is answered with, as
// written, between quotes when it holds blanks, from --set too.
TEST(NetlistModules, RequestTextsAreTakenAsWritten) {
  const std::vector<std::string> lines = With(
      GoodLines(), 5, "module G1 " + Quoted(RG_GROUND_MODULE) + " b 0 request1=\"0.5 N\" request3=200m");
  std::vector<ParameterSetting> settings = {ParseParameterSetting("G1.request2=-4,5"),
                                            ParseParameterSetting("G1.request3=1k")};
  const Netlist netlist = ParseNetlist(Join(lines), "good.net", ".", settings);
  const Element& instance = netlist.elements[3];
  EXPECT_EQ(instance.nodes, (std::vector<std::string>{"b", "0"}));
  EXPECT_EQ(instance.requests[0], "0.5 N");
  EXPECT_EQ(instance.requests[1], "-4,5") << "a text, not a value of the netlist's";
  EXPECT_EQ(instance.requests[2], "1k") << "--set replaces the line's text";
  EXPECT_EQ(ErrorOf(lines), "") << "the ground asks for none of them";

  struct Case {
    std::string line;
    std::string message;
  };
  const std::string module = "module G1 " + Quoted(RG_GROUND_MODULE) + " b 0 ";
  for (const Case& c : {Case{module + "request4=1",
                             "bad.net:5: module G1 has no parameter \"request4\" (it takes request1, request2 or "
                             "request3)"},
                        Case{module + "request1=1 request1=2", "bad.net:5: module G1: parameter request1 given twice"},
                        Case{module + "request1=\"open", "bad.net:5: a quoted value has no closing quote"},
                        Case{"module G1 " + Quoted(RG_GROUND_MODULE) + " request1=1 b 0",
                             "bad.net:5: module G1: \"b\" follows the parameters; nodes come first"}}) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ErrorOf(With(GoodLines(), 5, c.line)), c.message);
  }
}

TEST(NetlistErrors, EachBadLineGetsOneMessageNamingFileLineAndCause) {
  struct Case {
    std::vector<std::string> lines;
    std::string message;
  };
  const std::vector<Case> cases = {
      // Statements and names.
      {With(GoodLines(), 7, "capacitor C1 a b c=1"),
       "bad.net:7: unknown statement \"capacitor\": a line starts with node, inertia, damper, spring, torque, "
       "velocity, module or tran"},
      {With(GoodLines(), 7, "damper"), "bad.net:7: damper needs a name"},
      {With(GoodLines(), 7, "damper D-2 a b d=1"),
       "bad.net:7: \"D-2\" is not a name: names hold letters, digits and \"_\""},
      {With(GoodLines(), 7, "damper D1 a b d=1"), "bad.net:7: an element named \"D1\" already stands on line 4"},
      {With(GoodLines(), 7, "module G2 \"unterminated b 0"), "bad.net:7: a quoted word has no closing quote"},
      // Names become CSV column heads and plot labels, so a control character
      // in one, quoted or not, is refused and shown as an escape.
      {With(GoodLines(), 7, "damper \"D\x1b[2J\" a b d=1"),
       "bad.net:7: \"D\\x1b[2J\" is not a name: names hold letters, digits and \"_\""},
      {With(GoodLines(), 3, "inertia J\r1 a J=1"),
       "bad.net:3: \"J\\x0d1\" is not a name: names hold letters, digits and \"_\""},
      {With(GoodLines(), 7, "node c\x7f"), "bad.net:7: \"c\\x7f\" is not a name: names hold letters, digits and \"_\""},
      {With(GoodLines(), 7, "node \"c\td\""),
       "bad.net:7: \"c\\x09d\" is not a name: names hold letters, digits and \"_\""},
      {With(GoodLines(), 4, "damper D1 a b\x01 d=1"), "bad.net:4: damper D1: \"b\\x01\" is not a node name"},
      // Missing and extra terminals.
      {With(GoodLines(), 4, "damper D1 a d=1"), "bad.net:4: damper D1 takes 2 nodes, got 1"},
      {With(GoodLines(), 3, "inertia J1 a b J=1"), "bad.net:3: inertia J1 takes 1 node, got 2"},
      {With(GoodLines(), 4, "damper D1 a d=1 b"),
       "bad.net:4: damper D1: \"b\" follows the parameters; nodes come first"},
      {With(GoodLines(), 4, "damper D1 a a d=1"), "bad.net:4: damper D1 connects node \"a\" to itself"},
      {With(GoodLines(), 2, "torque T1 a step to=2"), "bad.net:2: torque T1 takes 2 nodes, got 1"},
      {With(GoodLines(), 2, "torque T1 0 a to=2"),
       "bad.net:2: torque T1 takes 2 nodes and a shape (const, step or sine)"},
      {With(GoodLines(), 2, "torque T1 0 a ramp to=2"),
       "bad.net:2: torque T1: unknown shape \"ramp\" (const, step or sine)"},
      {With(GoodLines(), 5, "module G1 " + Quoted(RG_GROUND_MODULE) + " b"),
       "bad.net:5: module G1 has 1 node for the 2 terminals GND, Nul of " + FileName(RG_GROUND_MODULE)},
      {With(GoodLines(), 5, "module G1 " + Quoted(RG_GROUND_MODULE) + " a b 0"),
       "bad.net:5: module G1 has 3 nodes for the 2 terminals GND, Nul of " + FileName(RG_GROUND_MODULE)},
      {With(GoodLines(), 5, "module G1"), "bad.net:5: module G1 needs a library and the nodes of its terminals"},
      // Values.
      {With(GoodLines(), 4, "damper D1 a b d=1x"), "bad.net:4: damper D1: d=1x is not a number"},
      {With(GoodLines(), 4, "damper D1 a b d=1.5.2"), "bad.net:4: damper D1: d=1.5.2 is not a number"},
      {With(GoodLines(), 4, "damper D1 a b d="), "bad.net:4: damper D1: parameter d has no value"},
      {With(GoodLines(), 4, "damper D1 a b k=1"), "bad.net:4: damper D1 has no parameter \"k\" (it takes d)"},
      {With(GoodLines(), 4, "damper D1 a b d=1 d=2"), "bad.net:4: damper D1: parameter d given twice"},
      {With(GoodLines(), 4, "damper D1 a b =1"), "bad.net:4: damper D1: \"=1\" is not key=value"},
      {With(GoodLines(), 3, "inertia J1 a"), "bad.net:3: inertia J1 needs the parameter J"},
      {With(GoodLines(), 3, "inertia J1 a J=0"), "bad.net:3: inertia J1: J must be greater than 0, not 0"},
      {With(GoodLines(), 4, "damper D1 a b d=-1m"), "bad.net:4: damper D1: d must not be negative, not -1m"},
      {With(GoodLines(), 2, "torque T1 0 a step from=1"), "bad.net:2: torque T1 needs the parameter to"},
      {With(GoodLines(), 2, "torque T1 0 a sine amplitude=1 frequency=1 value=2"),
       "bad.net:2: torque T1 has no parameter \"value\" (it takes amplitude, frequency, phase or offset)"},
      // Nodes.
      {With(GoodLines(), 4, "damper D1 a shft d=1"),
       "bad.net:4: damper D1: node \"shft\" is not declared (add it to a node line)"},
      {With(GoodLines(), 7, "node c"), "bad.net:7: node \"c\" is declared but nothing connects to it"},
      {With(GoodLines(), 7, "node a"), "bad.net:7: node \"a\" is declared twice (first on line 1)"},
      {With(GoodLines(), 7, "node 0"), "bad.net:7: \"0\" is the reference node; it is not declared"},
      {With(GoodLines(), 7, "node time"), "bad.net:7: \"time\" is the CSV's first column; a node needs another name"},
      // Values are read as the exact decimal they write.
      {With(GoodLines(), 4, "damper D1 a b d=1,000"),
       "bad.net:4: damper D1: d=1,000 holds a comma, which is neither a decimal point nor a thousands separator here "
       "(write 1.5 or 1500)"},
      {With(GoodLines(), 4, "damper D1 a b d=1e309"),
       "bad.net:4: damper D1: d=1e309 is out of range: the largest value is about 1.8e308"},
      {With(GoodLines(), 4, "damper D1 a b d=1e-400"),
       "bad.net:4: damper D1: d=1e-400 is out of range: the smallest value besides 0 is about 2.2e-308"},
      {With(GoodLines(), 4, "damper D1 a b d=1e"), "bad.net:4: damper D1: d=1e is not a number"},
      {With(GoodLines(), 4, "damper D1 a b d=1kk"), "bad.net:4: damper D1: d=1kk is not a number"},
      // The run.
      {Without(GoodLines(), 6), "bad.net: no tran line gives the time step and the end, e.g. \"tran step=1m stop=1\""},
      {With(GoodLines(), 7, "tran step=1m stop=1"), "bad.net:7: a second tran line; the first stands on line 6"},
      {With(GoodLines(), 6, "tran step=2 stop=1"), "bad.net:6: tran: the step is longer than the whole run (stop)"},
      {With(GoodLines(), 6, "tran step=1n stop=1k"), "bad.net:6: tran: stop/step asks for more than 10000000 steps"},
      {With(GoodLines(), 6, "tran stop=1"), "bad.net:6: tran needs the parameter step"},
      {{"# nothing but a comment", "tran step=1m stop=1"}, "bad.net: the netlist has no elements"},
      // Modules that fail to load or return an error code.
      {With(GoodLines(), 5, "module G1 " + Quoted(RG_FAULTY_NO_MAIN) + " b 0"),
       "bad.net:5: module G1: " + std::string(RG_FAULTY_NO_MAIN) + " is a library but lacks the entry point UDMMain64"},
      {With(GoodLines(), 5, "module G1 " + Quoted(RG_FAULTY_EVALUATE_ERROR) + " b 0"),
       "bad.net:5: module instance G1: call type 3 (evaluate) returned 28003 (a memory block failed to lock) at t = 0 "
       "s"},
      // Singular systems name the unknown that nothing determines.
      {With(GoodLines(), 7, "module G2 " + Quoted(RG_GROUND_MODULE) + " 0 0"),
       "bad.net:7: the network's equations are singular at t = 0.001 s: variable M of module instance G2 is not "
       "determined (is part of the network free of anything that fixes its velocity, or are two constraints fixing "
       "the same one?)"},
      {With(With(GoodLines(), 7, "node c e"), 8, "damper D2 c e d=1"),
       "bad.net:7: the network's equations are singular at t = 0.001 s: the velocity of node \"c\" is not determined "
       "(is part of the network free of anything that fixes its velocity, or are two constraints fixing the same "
       "one?)"},
      {With(With(GoodLines(), 7, "velocity V1 0 a const value=1"), 8, "velocity V2 0 a const value=2"),
       "bad.net:7: the network's equations are singular at t = 0.001 s: the torque of velocity source V1 is not "
       "determined (is part of the network free of anything that fixes its velocity, or are two constraints fixing "
       "the same one?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Join(c.lines));
    EXPECT_EQ(ErrorOf(c.lines), c.message);
  }
}

// Messages whose cause the platform words: the line and the start are fixed.
TEST(NetlistErrors, AModuleThatIsNoLibraryOrIsMissingIsNamedWithItsLine) {
  struct Case {
    std::vector<std::string> lines;
    std::string start;
    std::string phrase;
  };
  const std::vector<Case> cases = {
      {With(GoodLines(), 5, "module G1 " + Quoted(RG_NOT_A_LIBRARY) + " b 0"),
       "bad.net:5: module G1: " + std::string(RG_NOT_A_LIBRARY) + " ", "is a text file"},
      {With(GoodLines(), 5, "module G1 no_such_module b 0"),
       "bad.net:5: module G1: no library \"no_such_module\" (looked for ", "no_such_module"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Join(c.lines));
    const std::string message = ErrorOf(c.lines);
    EXPECT_EQ(message.rfind(c.start, 0), 0u) << message;
    EXPECT_NE(message.find(c.phrase, c.start.size()), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace rg::host
