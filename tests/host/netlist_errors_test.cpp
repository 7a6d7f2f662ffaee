// Bad netlists: each bad line gets one message that names the file, the line
// and the cause, and the run stops before any result exists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "simulate/line_splitter.h"
#include "simulate/netlist.h"
#include "simulate/simulation.h"

namespace rg::host {
namespace {

// Every statement word, as the message for an unknown one lists them.
constexpr const char* kStatements = "node, inertia, damper, spring, torque, velocity, module or tran";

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

// The format is written for users in one place; every kind the reader
// takes stands there as the first word of a line of its grammar.
TEST(NetlistFormat, TheExamplesReadmeWritesEveryElementKind) {
  std::ifstream in(std::filesystem::path(RG_EXAMPLES_DIR) / "README.md");
  ASSERT_TRUE(in) << "examples/netlists/README.md cannot be read";
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<std::string_view> words = ElementWords();
  ASSERT_FALSE(words.empty());
  for (const std::string_view word : words) {
    SCOPED_TRACE(std::string(word));
    EXPECT_NE(text.find("\n" + std::string(word) + " "), std::string::npos) << "no grammar line starts with the word";
  }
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
    EXPECT_EQ(netlist.ShapeOf(netlist.elements[1]).value, c.value);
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
  const Shape& t1 = netlist.ShapeOf(netlist.elements[0]);
  EXPECT_EQ(t1.from, -1.0);
  EXPECT_EQ(t1.at, 0.001);
  EXPECT_EQ(t1.to, 2.0);
  EXPECT_EQ(netlist.elements[1].value, 0.25);  // J1
  EXPECT_EQ(netlist.elements[2].value, 3.0);   // D1
  EXPECT_EQ(netlist.stop, 0.009);

  struct Case {
    std::vector<std::string> settings;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"J9.J=1"}, "--set: J9.J=1: good.net has no element named \"J9\""},
      {{"J1.x=1"}, "good.net:3: inertia J1 (--set) has no parameter \"x\" (it takes J or w0)"},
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
  const auto nodes = netlist.NodesOf(instance);
  EXPECT_EQ(std::vector<std::string>(nodes.begin(), nodes.end()), (std::vector<std::string>{"b", "0"}));
  const auto& requests = netlist.ModuleOf(instance).requests;
  EXPECT_EQ(requests[0], "0.5 N");
  EXPECT_EQ(requests[1], "-4,5") << "a text, not a value of the netlist's";
  EXPECT_EQ(requests[2], "1k") << "--set replaces the line's text";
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
       std::string("bad.net:7: unknown statement \"capacitor\": a line starts with ") + kStatements},
      {With(GoodLines(), 7, "damper"), "bad.net:7: damper needs a name"},
      {With(GoodLines(), 7, "damper D-2 a b d=1"),
       "bad.net:7: \"D-2\" is not a name: names hold letters, digits and \"_\""},
      {With(GoodLines(), 7, "damper D1 a b d=1"), "bad.net:7: an element named \"D1\" already stands on line 4"},
      {With(GoodLines(), 7, "module G2 \"unterminated b 0"), "bad.net:7: a quoted word has no closing quote"},
      // Names become CSV column heads and plot labels, so a control character
      // in one, quoted or not, is refused and shown as an escape.
      {With(GoodLines(), 7, "damper \"D\x1b[2J\" a b d=1"),
       "bad.net:7: \"D\\x1b[2J\" is not a name: names hold letters, digits and \"_\""},
      {With(GoodLines(), 3,
            "inertia J\x0b"
            "1 a J=1"),
       "bad.net:3: \"J\\x0b1\" is not a name: names hold letters, digits and \"_\""},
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
       "bad.net:2: torque T1 takes 2 nodes and a shape (const, step, sine or pwl)"},
      {With(GoodLines(), 2, "torque T1 0 a ramp to=2"),
       "bad.net:2: torque T1: unknown shape \"ramp\" (const, step, sine or pwl)"},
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
      // What the whole file lacks is named at its last line.
      {Without(GoodLines(), 6),
       "bad.net:5: no tran line by the end of the netlist gives the time step and the end, e.g. \"tran step=1m "
       "stop=1\""},
      {With(GoodLines(), 7, "tran step=1m stop=1"), "bad.net:7: a second tran line; the first stands on line 6"},
      {With(GoodLines(), 6, "tran step=2 stop=1"), "bad.net:6: tran: the step is longer than the whole run (stop)"},
      {With(GoodLines(), 6, "tran step=1n stop=1k"), "bad.net:6: tran: stop/step asks for more than 10000000 steps"},
      {With(GoodLines(), 6, "tran stop=1"), "bad.net:6: tran needs the parameter step"},
      {{"# nothing but a comment", "tran step=1m stop=1"}, "bad.net:2: the netlist ends without an element"},
      {{"# nothing but a comment"}, "bad.net:1: the netlist ends without an element"},
      {{}, "bad.net: is empty: no elements, no tran line"},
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

// Beyond the size whose null vector is sought densely, the factorisation
// tells the column it stopped at, which its column order must map back to
// the network's unknown: one of the free pair, not a node of the chain.
TEST(NetlistErrors, ALargeSingularNetworkNamesAnUnknownOfItsFreePart) {
  constexpr int kChain = 2100;
  // The pair's unknowns in the middle of the chain's, where no fallback to a
  // first or last column finds them.
  std::string nodes = "node";
  for (int i = 1; i <= kChain; ++i) nodes += (i == kChain / 2 ? " c e n" : " n") + std::to_string(i);
  std::vector<std::string> lines = {nodes, "torque T1 0 n1 const value=1"};
  for (int i = 1; i <= kChain; ++i) {
    const std::string at = std::to_string(i);
    lines.push_back("inertia J" + at + " n" + at + " J=1");
    if (i < kChain) lines.push_back("damper D" + at + " n" + at + " n" + std::to_string(i + 1) + " d=1");
  }
  lines.emplace_back("damper Dce c e d=1");
  lines.emplace_back("tran step=1m stop=2m");
  const auto message = [](const char* node) {
    return std::string("bad.net:1: the network's equations are singular at t = 0.001 s: the velocity of node \"") +
           node +
           "\" is not determined (is part of the network free of anything that fixes its velocity, or are two "
           "constraints fixing the same one?)";
  };
  const std::string error = ErrorOf(lines);
  EXPECT_TRUE(error == message("c") || error == message("e")) << error;
}

// A name is a column head and a part of messages: at most kMaxNameBytes,
// and a longer one is shown cut short.
TEST(NetlistErrors, ANameLongerThanTheLimitIsRefusedAndShownCut) {
  const std::string longest(kMaxNameBytes, 'n');
  EXPECT_EQ(ErrorOf(With(With(GoodLines(), 7, "node " + longest), 8, "damper D2 a " + longest + " d=1")), "");
  const auto shown = [](char c) { return "\"" + std::string(64, c) + "\"..."; };
  struct Case {
    std::string line;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"node " + std::string(kMaxNameBytes + 1, 'c'),
       "bad.net:7: " + shown('c') + " is 256 bytes long; a name holds at most 255"},
      {"damper " + std::string(kMaxNameBytes + 1, 'D') + " a b d=1",
       "bad.net:7: " + shown('D') + " is 256 bytes long; a name holds at most 255"},
      {"damper D2 a " + std::string(300, 'n') + " d=1",
       "bad.net:7: damper D2: " + shown('n') + " is 300 bytes long; a name holds at most 255"},
      {"damper " + std::string(std::size_t{10} << 20, 'D') + " a b d=1",
       "bad.net:7: " + shown('D') + " is 10485760 bytes long; a name holds at most 255"},
      // Any word of the netlist a message shows is cut alike.
      {std::string(100, 'x') + " a",
       "bad.net:7: unknown statement " + shown('x') + ": a line starts with " + kStatements},
      {"damper D2 a b d=" + std::string(100, '7') + "x",
       "bad.net:7: damper D2: d=" + std::string(64, '7') + "... is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(ErrorOf(With(GoodLines(), 7, c.line)), c.message);
  }
}

// Lines end in LF, CR or CR LF, whichever an editor wrote, mixed too, and
// the line numbers of messages count them alike.
TEST(NetlistErrors, LinesEndInLfCrOrCrLf) {
  std::vector<std::string> bad = GoodLines();
  bad[3] = "damper D1 a b d=-1";
  for (const char* end : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(end)));
    for (const bool last : {true, false}) {
      std::string good;
      std::string faulty;
      for (std::size_t i = 0; i < bad.size(); ++i) {
        const bool ended = last || i + 1 < bad.size();
        good += GoodLines()[i] + (ended ? end : "");
        faulty += bad[i] + (ended ? end : "");
      }
      EXPECT_EQ(ParseNetlist(good, "ends.net", ".").tranLine, 6);
      try {
        (void)ParseNetlist(faulty, "ends.net", ".");
        ADD_FAILURE() << "no error";
      } catch (const InputError& error) {
        EXPECT_STREQ(error.what(), "ends.net:4: damper D1: d must not be negative, not -1");
      }
    }
  }
  const std::string mixed =
      "node a b\rtorque T1 0 a step to=2\r\ninertia J1 a J=1\n\r\ndamper D1 a b d=1\r\r\nmodule G1 " +
      Quoted(RG_GROUND_MODULE) + " b 0\ntran step=1m stop=3m";
  EXPECT_EQ(ParseNetlist(mixed, "mixed.net", ".").tranLine, 8);
}

// A folder of its own for the files the tests write.
class NetlistFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::filesystem::temp_directory_path() /
              ("rg_netlist_" + std::string(test->name()) + "_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  static std::string MessageOf(const std::function<void()>& read) {
    try {
      read();
    } catch (const InputError& error) {
      return error.what();
    }
    return "";
  }
  std::filesystem::path folder_;
};

// Text read in blocks is cut anywhere: a line, or a CR LF, cut in two is
// still one line and one line end.
TEST(LineSplitter, GivesTheSameLinesWhereverTheTextIsCut) {
  const std::string text = "node a\r\n\r\n# x\rtorque\n\r\r\n\nlast";
  const std::vector<std::string> whole = {"node a", "", "# x", "torque", "", "", "", "last"};
  const auto split = [](const std::vector<std::string_view>& pieces) {
    std::vector<std::string> lines;
    const auto take = [&lines](std::string_view line) { lines.emplace_back(line); };
    LineSplitter splitter;
    for (const std::string_view piece : pieces) splitter.Feed(piece, take);
    splitter.Finish(take);
    return lines;
  };
  const std::string_view view(text);
  EXPECT_EQ(split({view}), whole);
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(split({view.substr(0, cut), view.substr(cut)}), whole);
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0; start < text.size(); start += cut + 1) pieces.push_back(view.substr(start, cut + 1));
    EXPECT_EQ(split(pieces), whole);
  }
  EXPECT_EQ(split({"a\n"}), std::vector<std::string>{"a"}) << "a line end at the end starts no line";
  EXPECT_EQ(split({""}), std::vector<std::string>{});
}

// A file of many blocks reads as one text, with CR LF line ends too.
TEST_F(NetlistFile, AFileOfManyBlocksReadsAsOneText) {
  std::vector<std::string> lines = GoodLines();
  lines[3] = "damper D1 a b d=-1";
  const std::filesystem::path path = folder_ / "blocks.net";
  std::size_t comments = 0;
  {
    std::ofstream out(path, std::ios::binary);
    // Comment lines of every length up to 99, so that line ends fall on
    // every offset a block may end at.
    for (std::size_t written = 0; written < (std::size_t{3} << 20); ++comments) {
      const std::string comment = "#" + std::string(comments % 99, '-') + "\r\n";
      out << comment;
      written += comment.size();
    }
    for (const std::string& line : lines) out << line << "\r\n";
  }
  EXPECT_EQ(MessageOf([&] { (void)ReadNetlistFile(path); }),
            path.string() + ":" + std::to_string(comments + 4) + ": damper D1: d must not be negative, not -1");
}

// What is larger than a netlist may be is refused: a file by its size before
// it is read, a device or a stream without end once that much has arrived.
TEST_F(NetlistFile, ANetlistLargerThanTheLimitIsRefused) {
  const std::string cause = ": is larger than 256 MiB, the most a netlist may hold";
  const std::filesystem::path big = folder_ / "big.net";
  {
    std::ofstream out(big, std::ios::binary);
    out << Join(GoodLines());
  }
  // Sparse where the file system allows: the size is what counts.
  std::filesystem::resize_file(big, kMaxNetlistBytes + 1);
  EXPECT_EQ(MessageOf([&] { (void)ReadNetlistFile(big); }), big.string() + cause);
  std::filesystem::remove(big);

  // A stream that never ends, as a pipe from a program that loops.
  class Endless final : public std::streambuf {
   protected:
    int_type underflow() override {
      setg(block_, block_, block_ + sizeof block_);
      return traits_type::to_int_type(block_[0]);
    }

   private:
    char block_[4096] = {};
  } endless;
  std::istream stream(&endless);
  EXPECT_EQ(MessageOf([&] { (void)ReadNetlistStream(stream, "standard input", "."); }), "standard input" + cause);
#if !defined(_WIN32)
  if (std::filesystem::is_character_file("/dev/zero")) {
    EXPECT_EQ(MessageOf([] { (void)ReadNetlistFile("/dev/zero"); }), "/dev/zero" + cause);
  }
#endif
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
