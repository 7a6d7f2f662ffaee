// Parameter sweeps: the values a --sweep names, the grid's numbering, and the
// folder a study writes, whether its points run here --jobs at a time (the
// program itself, so that each point has a process of its own) or one by
// one with --point, as another engine would start them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/simulate_command.h"
#include "cli/sweep_plan.h"
#include "kit/platform_paths.h"
#include "kit/process.h"
#include "simulate/netlist.h"

namespace rg::host {
namespace {

TEST(SweepValues, ListsAndRangesGiveTheirValues) {
  struct Case {
    std::string text;
    std::string name;
    std::vector<std::string> values;
  };
  const std::vector<Case> cases = {
      {"J1.J=1,2.5m,3", "J1.J", {"1", "2.5m", "3"}},
      {"tran.stop=2", "tran.stop", {"2"}},
      // A module's request answers are text, taken as written.
      {"G1.request2=slow mode,fast", "G1.request2", {"slow mode", "fast"}},
      // With a comma it is a list, whatever its values hold.
      {"G1.request1=1:2,5:3", "G1.request1", {"1:2", "5:3"}},
      // The values between the ends are the doubles nearest to them, not a
      // sum of steps that drifts.
      {"D1.d=0:1:11", "D1.d", {"0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1"}},
      {"D1.d=1k:-1k:3", "D1.d", {"1000", "0", "-1000"}},
      {"J1.J=50m:200m:4", "J1.J", {"0.05", "0.1", "0.15", "0.2"}},
      {"J1.J=1:2:4", "J1.J", {"1", "1.33333333333333", "1.66666666666667", "2"}},
      {"D1.d=1:100:3:log", "D1.d", {"1", "10", "100"}},
      // A value in brackets is what they enclose, its commas and colons too:
      // pwl corners, a path with a drive's colon, text with brackets of its own.
      {"T1.points=[0:0,1:2],[0:0,500m:4,1:4]", "T1.points", {"0:0,1:2", "0:0,500m:4,1:4"}},
      {"T1.points=[0:5]", "T1.points", {"0:5"}},
      {"T1.file=[C:\\profiles\\a.csv],b.csv", "T1.file", {"C:\\profiles\\a.csv", "b.csv"}},
      {"G1.request1=[[x]],[a,[b]],c]", "G1.request1", {"[x]", "a,[b]", "c]"}},
      {"G1.request1=1,[2:3],4", "G1.request1", {"1", "2:3", "4"}},
  };
  for (const Case& c : cases) {
    const Sweep sweep = ParseSweep(c.text);
    EXPECT_EQ(sweep.Name(), c.name) << c.text;
    EXPECT_EQ(sweep.values, c.values) << c.text;
  }
  // A log range's values read back (by the netlist's rules) in an even ratio.
  const Sweep decades = ParseSweep("D1.d=1m:1:4:log");
  ASSERT_EQ(decades.values.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const std::optional<double> value = ReadValue(decades.values[i]);
    ASSERT_TRUE(value) << decades.values[i];
    EXPECT_NEAR(*value, std::pow(10.0, static_cast<double>(i) - 3.0), 1e-15) << i;
  }
}

TEST(SweepValues, RefusesWhatIsNoSweep) {
  struct Case {
    std::string text;
    std::string cause;  // after "--sweep TEXT: "
  };
  const std::vector<Case> cases = {
      {"J1.J", "is not ELEMENT.PARAM=V1,V2,... or ELEMENT.PARAM=FROM:TO:COUNT[:log]"},
      {"J1=1,2", "is not ELEMENT.PARAM"},
      {"J1.J=1,,2", "a value of the list is empty (value 2 of the list)"},
      {"J1.J=1,2,", "a value of the list is empty (value 3 of the list)"},
      {"J1.J=1:2", "is none of ELEMENT.PARAM=V1,V2,..."},
      // A list of corners without its brackets reads as neither form.
      {"T1.points=0:5",
       "is none of ELEMENT.PARAM=V1,V2,... or ELEMENT.PARAM=FROM:TO:COUNT[:log] (a value that holds a comma or a "
       "colon goes in brackets, as in [0:0,1:2])"},
      {"T1.points=[0:0,1:2", "value 1 of the list opens a bracket that nothing closes: \"[0:0,1:2\""},
      {"T1.points=[0:0],[1:2,[3:4]", "value 2 of the list opens a bracket that nothing closes: \"[1:2,[3:4]\""},
      {"T1.points=[0:0,1:2]3:4",
       "value 1 of the list, \"[0:0,1:2]\", is followed by \"3:4\" where a comma or the end belongs"},
      {"T1.points=[0:0][1:2]", "value 1 of the list, \"[0:0]\", is followed by \"[1:2]\""},
      {"T1.points=[0:0],[]", "a value of the list is empty (value 2 of the list)"},
      {"J1.J=1:2:3:4:log", "is none of"},
      {"J1.J=1:2:1", "COUNT must be a whole number from 2 to 100000, not \"1\""},
      {"J1.J=1:2:100001", "COUNT must be a whole number from 2"},
      {"J1.J=1:2:three", "COUNT must be a whole number from 2 to 100000, not \"three\""},
      {"J1.J=a:2:3", "FROM \"a\" is not a value"},
      {"J1.J=1:2:3:lin", "a range ends in its COUNT, or in :log, not \"lin\""},
      {"J1.J=-1:2:3:log", "a log range needs FROM and TO of one sign, neither of them 0"},
      {"J1.J=0:2:3:log", "a log range needs FROM and TO of one sign, neither of them 0"},
  };
  for (const Case& c : cases) {
    try {
      (void)ParseSweep(c.text);
      ADD_FAILURE() << c.text << " was taken";
    } catch (const SweepError& error) {
      EXPECT_NE(std::string(error.what()).find("--sweep " + c.text + ": " + c.cause), std::string::npos)
          << error.what();
    }
  }
}

TEST(SweepGrid, NumbersPointsFromOneWithTheLastSweepFastest) {
  const SweepPlan plan({ParseSweep("J1.J=1,2"), ParseSweep("G1.request1=x,y,z")}, {});
  ASSERT_EQ(plan.points(), 6u);
  const std::vector<std::vector<std::string>> expected = {{"1", "x"}, {"1", "y"}, {"1", "z"},
                                                          {"2", "x"}, {"2", "y"}, {"2", "z"}};
  for (std::size_t point = 1; point <= 6; ++point) EXPECT_EQ(plan.Values(point), expected[point - 1]) << point;
  const std::vector<ParameterSetting> settings = plan.Settings(5);
  ASSERT_EQ(settings.size(), 2u);
  EXPECT_EQ(settings[0].element + "." + settings[0].key + "=" + settings[0].value, "J1.J=2");
  EXPECT_EQ(settings[1].element + "." + settings[1].key + "=" + settings[1].value, "G1.request1=y");
}

TEST(SweepGrid, RefusesOneParameterTwiceAndGridsBeyondTheLimit) {
  const auto refused = [](std::vector<Sweep> sweeps, const std::vector<ParameterSetting>& settings) {
    try {
      const SweepPlan plan(std::move(sweeps), settings);
      return std::string("taken, with ") + std::to_string(plan.points()) + " points";
    } catch (const SweepError& error) {
      return std::string(error.what());
    }
  };
  EXPECT_EQ(refused({ParseSweep("J1.J=1,2"), ParseSweep("J1.J=3:4:2")}, {}),
            "--sweep J1.J=3:4:2: sweeps J1.J, which J1.J=1,2 sweeps already");
  EXPECT_EQ(refused({ParseSweep("J1.J=1,2")}, {{"J1", "J", "5"}}),
            "--sweep J1.J=1,2: sweeps J1.J, which --set gives one value; give it one or the other");
  EXPECT_EQ(refused({ParseSweep("J1.J=1:2:1000"), ParseSweep("D1.d=1:2:1000"), ParseSweep("T1.to=1,2")}, {}),
            "--sweep T1.to=1,2: the grid of the sweeps holds more than 1000000 points");
  EXPECT_EQ(refused({ParseSweep("J1.J=1:2:1000"), ParseSweep("D1.d=1:2:1000")}, {}), "taken, with 1000000 points");
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A torque step into an inertia braked by a damper against the ground; the
// sweeps below change the inertia, the damper, and the run's length.
std::string Netlist(const std::string& torque = "2", const std::string& damping = "500m") {
  return "node shaft hub\ntorque T1 0 shaft step to=" + torque +
         " at=0\ninertia J1 shaft J=100m\ndamper D1 shaft hub d=" + damping + "\nmodule G1 \"" + RG_GROUND_MODULE +
         "\" hub 0\ntran step=1m stop=200m\n";
}

class SweepRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::filesystem::temp_directory_path() /
              ("rg_sweep_" + std::string(test->name()) + "_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder_);
    netlist_ = folder_ / "study.net";
    std::ofstream(netlist_, std::ios::binary) << Netlist();
    failing_ = folder_ / "failing.net";
    // Free of the damper, the shaft's velocity stays finite, unless its
    // inertia is too small to hold the torque back.
    std::ofstream(failing_, std::ios::binary) << Netlist("1e300", "0");
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // The command line run here, as the program runs it.
  int Here(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"rotational_host", "simulate"});
    out_.str("");
    err_.str("");
    return RunCommandLine(arguments, out_, err_);
  }
  // The program itself, which starts a process for each point.
  static int Program(const std::vector<std::string>& arguments) {
    ProcessStart start;
    start.program = PathFromUtf8(RG_HOST_PROGRAM);
    start.arguments = {"simulate"};
    start.arguments.insert(start.arguments.end(), arguments.begin(), arguments.end());
    start.output = ProcessStream::kNowhere;
    Process process;
    std::string error;
    if (!process.Start(start, error)) {
      ADD_FAILURE() << error;
      return -1;
    }
    return process.Wait();
  }
  std::string Folder(const std::string& name) const { return Utf8FromPath(folder_ / name) + "/"; }
  std::string Net() const { return Utf8FromPath(netlist_); }
  std::string Failing() const { return Utf8FromPath(failing_); }

  std::filesystem::path folder_;
  std::filesystem::path netlist_;
  std::filesystem::path failing_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(SweepRun, JobsAndSinglePointsWriteTheSameFolderAsRunsWithSet) {
  const std::vector<std::string> sweeps = {"--sweep",  "J1.J=100m,200m", "--sweep", "D1.d=0.5:1:3",
                                           "--method", "bdf2",           "--every", "10"};
  std::vector<std::string> jobs = sweeps;
  jobs.insert(jobs.end(), {"-o", Folder("jobs"), "--jobs", "4", Net()});
  ASSERT_EQ(Program(jobs), 0);

  for (int point = 6; point >= 1; --point) {
    std::vector<std::string> one = sweeps;
    one.insert(one.end(), {"-o", Folder("points"), "--point", std::to_string(point), Net()});
    ASSERT_EQ(Here(one), 0) << err_.str();
    EXPECT_EQ(err_.str(), "");
  }
  const std::string index =
      "point,J1.J,D1.d,outcome,message\n1,100m,0.5,done,\n2,100m,0.75,done,\n3,100m,1,done,\n4,200m,0.5,done,\n"
      "5,200m,0.75,done,\n6,200m,1,done,\n";
  EXPECT_EQ(ReadAll(folder_ / "jobs" / "index.csv"), index);
  EXPECT_EQ(ReadAll(folder_ / "points" / "index.csv"), index);

  ASSERT_EQ(Here({"--set", "J1.J=200m", "--set", "D1.d=0.75", "--method", "bdf2", "--every", "10", "-o",
                  Utf8FromPath(folder_ / "plain.csv"), Net()}),
            0);
  const std::string plain = ReadAll(folder_ / "plain.csv");
  EXPECT_NE(plain.find("time,shaft,hub,G1.M\n"), std::string::npos);
  EXPECT_EQ(ReadAll(folder_ / "jobs" / "point-5.csv"), plain);
  for (int point = 1; point <= 6; ++point) {
    const std::string name = "point-" + std::to_string(point) + ".csv";
    EXPECT_EQ(ReadAll(folder_ / "jobs" / name), ReadAll(folder_ / "points" / name)) << name;
  }
  EXPECT_NE(ReadAll(folder_ / "jobs" / "point-1.csv"), ReadAll(folder_ / "jobs" / "point-2.csv"));
}

#if defined(RG_EXAMPLE_DAMPER)
TEST_F(SweepRun, AModulesRequestAnswersAreSwept) {
  // The example damper reads its damping through request 1.
  const std::filesystem::path damped = folder_ / "damped.net";
  std::ofstream(damped, std::ios::binary) << "node a\ntorque T1 0 a step to=2 at=0\ninertia J1 a J=100m\nmodule D1 \""
                                          << RG_EXAMPLE_DAMPER << "\" a 0 request1=500m\ntran step=1m stop=100m\n";
  ASSERT_EQ(Program({"--sweep", "D1.request1=250m,2", "-o", Folder("study"), Utf8FromPath(damped)}), 0);
  EXPECT_EQ(ReadAll(folder_ / "study" / "index.csv"), "point,D1.request1,outcome,message\n1,250m,done,\n2,2,done,\n");
  ASSERT_EQ(Here({"--set", "D1.request1=2", "-o", Utf8FromPath(folder_ / "plain.csv"), Utf8FromPath(damped)}), 0)
      << err_.str();
  EXPECT_EQ(ReadAll(folder_ / "study" / "point-2.csv"), ReadAll(folder_ / "plain.csv"));
  EXPECT_NE(ReadAll(folder_ / "study" / "point-1.csv"), ReadAll(folder_ / "plain.csv"));
}
#endif

// A pwl torque into the damped inertia, its corners in a file beside the
// netlist, which stands in a folder of its own: a swept file= is read from
// there, as the netlist's own is, wherever the study is run from.
class PwlSweepRun : public SweepRun {
 protected:
  void SetUp() override {
    SweepRun::SetUp();
    std::filesystem::create_directories(folder_ / "model" / "profiles");
    pwl_ = folder_ / "model" / "pwl.net";
    std::ofstream(pwl_, std::ios::binary) << "node shaft\ntorque T1 0 shaft pwl file=profiles/rise.csv\n"
                                             "inertia J1 shaft J=100m\ndamper D1 shaft 0 d=500m\n"
                                             "tran step=1m stop=200m\n";
    std::ofstream(folder_ / "model" / "profiles" / "rise.csv", std::ios::binary) << "0,0\n50m,2\n";
    std::ofstream(folder_ / "model" / "profiles" / "pulse.csv", std::ios::binary) << "0,0\n50m,2\n100m,-1\n";
  }
  std::string Pwl() const { return Utf8FromPath(pwl_); }
  std::string Csv(const std::string& name) const { return ReadAll(folder_ / name); }
  // The run of the netlist with these settings, as one plain run gives it.
  std::string Plain(const std::vector<std::string>& settings) {
    std::vector<std::string> arguments;
    for (const std::string& setting : settings) arguments.insert(arguments.end(), {"--set", setting});
    arguments.insert(arguments.end(), {"-o", Utf8FromPath(folder_ / "plain.csv"), Pwl()});
    EXPECT_EQ(Here(arguments), 0) << err_.str();
    return Csv("plain.csv");
  }

  std::filesystem::path pwl_;
};

TEST_F(PwlSweepRun, FilesAndCornerListsAreSweptAsSetGivesThem) {
  ASSERT_EQ(Program({"--sweep", "T1.file=profiles/rise.csv,profiles/pulse.csv", "--sweep", "J1.J=100m,200m", "-o",
                     Folder("files"), Pwl()}),
            0);
  EXPECT_EQ(Csv("files/index.csv"),
            "point,T1.file,J1.J,outcome,message\n1,profiles/rise.csv,100m,done,\n2,profiles/rise.csv,200m,done,\n"
            "3,profiles/pulse.csv,100m,done,\n4,profiles/pulse.csv,200m,done,\n");
  EXPECT_EQ(Csv("files/point-3.csv"), Plain({"T1.file=profiles/pulse.csv", "J1.J=100m"}));
  EXPECT_EQ(Csv("files/point-2.csv"), Plain({"J1.J=200m"}));

  // The same corners on the command line, in brackets, through the points'
  // processes (--jobs) and here (--point); points= stands for the line's file=.
  const std::vector<std::string> corners = {"--sweep", "T1.points=[0:0,50m:2],[0:0,50m:2,100m:-1]"};
  std::vector<std::string> jobs = corners;
  jobs.insert(jobs.end(), {"-o", Folder("corners"), "--jobs", "2", Pwl()});
  ASSERT_EQ(Program(jobs), 0);
  for (const std::string point : {"1", "2"}) {
    std::vector<std::string> one = corners;
    one.insert(one.end(), {"-o", Folder("one"), "--point", point, Pwl()});
    ASSERT_EQ(Here(one), 0) << err_.str();
  }
  const std::string index = "point,T1.points,outcome,message\n1,\"0:0,50m:2\",done,\n2,\"0:0,50m:2,100m:-1\",done,\n";
  EXPECT_EQ(Csv("corners/index.csv"), index);
  EXPECT_EQ(Csv("one/index.csv"), index);
  EXPECT_EQ(Csv("corners/point-1.csv"), Csv("files/point-1.csv"));
  EXPECT_EQ(Csv("corners/point-2.csv"), Csv("files/point-3.csv"));
  EXPECT_EQ(Csv("one/point-2.csv"), Csv("corners/point-2.csv"));
  EXPECT_EQ(Csv("corners/point-2.csv"), Plain({"T1.points=0:0,50m:2,100m:-1"}));
  EXPECT_NE(Csv("corners/point-1.csv"), Csv("corners/point-2.csv"));
}

TEST_F(PwlSweepRun, ASweptFileIsCheckedBeforeAnyPointRuns) {
  const std::string study = Folder("study");
  struct Case {
    std::string sweep;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      // Relative to the netlist, not to where the study runs.
      {"T1.file=profiles/rise.csv,model/profiles/pulse.csv", 64,
       "simulate: --sweep T1.file=profiles/rise.csv,model/profiles/pulse.csv: the value "
       "\"model/profiles/pulse.csv\": " +
           Pwl() + ":2: torque T1: file \"model/profiles/pulse.csv\" cannot be read"},
      {"T1.points=[0:0,50m:2],[0:0,50m:2,40m:1]", 64,
       "simulate: --sweep T1.points=[0:0,50m:2],[0:0,50m:2,40m:1]: the value \"0:0,50m:2,40m:1\": "},
      {"T1.points=[0:0,50m:2", 64,
       "simulate: --sweep T1.points=[0:0,50m:2: value 1 of the list opens a bracket that nothing closes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Here({"--sweep", c.sweep, "-o", study, Pwl()}), c.status) << c.sweep;
    EXPECT_EQ(err_.str().rfind(c.message, 0), 0u) << err_.str();
    EXPECT_FALSE(std::filesystem::exists(folder_ / "study")) << c.sweep;
  }

  // A swept file that is one of the folder's own is refused whole: what the
  // study reads stays as it was.
  std::filesystem::create_directories(folder_ / "study");
  std::filesystem::copy_file(folder_ / "model" / "profiles" / "pulse.csv", folder_ / "study" / "index.csv");
  EXPECT_EQ(Here({"--sweep", "T1.file=profiles/rise.csv,../study/index.csv", "-o", study, Pwl()}), 1);
  EXPECT_NE(err_.str().find(": is the same file as the pwl file of torque T1, "), std::string::npos) << err_.str();
  EXPECT_EQ(Csv("study/index.csv"), "0,0\n50m,2\n100m,-1\n");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "study" / "point-1.csv"));
}

TEST_F(SweepRun, AFailedPointLeavesNoCsvAndTheOthersRunOn) {
  const std::vector<std::string> sweep = {"--sweep", "J1.J=100m,1e-300,200m"};
  std::vector<std::string> jobs = sweep;
  jobs.insert(jobs.end(), {"-o", Folder("jobs"), Failing()});
  EXPECT_EQ(Program(jobs), 1);
  EXPECT_TRUE(std::filesystem::exists(folder_ / "jobs" / "point-1.csv"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "jobs" / "point-2.csv"));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "jobs" / "point-3.csv"));
  const std::string index = ReadAll(folder_ / "jobs" / "index.csv");
  EXPECT_EQ(index.rfind("point,J1.J,outcome,message\n1,100m,done,\n2,1e-300,failed,", 0), 0u) << index;
  EXPECT_NE(index.find("\n3,200m,done,\n"), std::string::npos) << index;

  // The point alone says the same and ends the same.
  std::vector<std::string> one = sweep;
  one.insert(one.end(), {"-o", Folder("one"), "--point", "2", Failing()});
  EXPECT_EQ(Here(one), 1);
  EXPECT_EQ(err_.str().rfind("point 2: ", 0), 0u) << err_.str();
  const std::string failure = ReadAll(folder_ / "one" / "point-2.failed");
  EXPECT_EQ(ReadAll(folder_ / "jobs" / "point-2.failed"), failure);
  EXPECT_NE(err_.str().find(failure.substr(0, failure.size() - 1)), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "one" / "point-2.csv"));
  EXPECT_EQ(ReadAll(folder_ / "one" / "index.csv").rfind("point,J1.J,outcome,message\n2,1e-300,failed,", 0), 0u);
}

TEST_F(SweepRun, TheIndexIsRebuiltFromThePointsPresent) {
  const auto point = [&](const std::string& k) {
    return Here({"--sweep", "J1.J=1,2,3,4", "-o", Folder("study"), "--point", k, Net()});
  };
  ASSERT_EQ(point("3"), 0) << err_.str();
  EXPECT_EQ(ReadAll(folder_ / "study" / "index.csv"), "point,J1.J,outcome,message\n3,3,done,\n");
  // A failure recorded earlier is cleared by a run of the point that is done.
  std::ofstream(folder_ / "study" / "point-1.failed") << "an earlier failure\n";
  std::ofstream(folder_ / "study" / "point-4.failed") << "an earlier failure\n";
  // Files of other names, and of points beyond the grid, are no points.
  std::ofstream(folder_ / "study" / "point-9.csv") << "x";
  std::ofstream(folder_ / "study" / "point-01.csv") << "x";
  std::ofstream(folder_ / "study" / "notes.txt") << "x";
  ASSERT_EQ(point("1"), 0) << err_.str();
  EXPECT_EQ(ReadAll(folder_ / "study" / "index.csv"),
            "point,J1.J,outcome,message\n1,1,done,\n3,3,done,\n4,4,failed,an earlier failure\n");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "study" / "point-1.failed"));
}

TEST_F(SweepRun, AStudyFromStandardInputGivesEveryPointTheNetlist) {
  ASSERT_EQ(Program({"--sweep", "J1.J=1:2:5", "-o", Folder("file"), "--jobs", "2", Net()}), 0);
  std::istringstream netlist(ReadAll(netlist_));
  out_.str("");
  err_.str("");
  // Here, the points run in this process: --point, one after the other.
  for (int point = 1; point <= 5; ++point) {
    netlist.clear();
    netlist.seekg(0);
    SimulateRequest request;
    request.netlist = "-";
    request.input = &netlist;
    request.csvPath = Folder("stdin");
    request.sweeps = {"J1.J=1:2:5"};
    request.point = point;
    ASSERT_EQ(SimulateCommand(request, out_, err_), 0) << err_.str();
  }
  EXPECT_EQ(ReadAll(folder_ / "stdin" / "index.csv"), ReadAll(folder_ / "file" / "index.csv"));
  EXPECT_EQ(ReadAll(folder_ / "stdin" / "point-4.csv"), ReadAll(folder_ / "file" / "point-4.csv"));
}

TEST_F(SweepRun, BadStudiesAreRefusedBeforeAnythingRuns) {
  std::ofstream(folder_ / "file.csv") << "kept";
  struct Case {
    std::vector<std::string> arguments;  // the netlist follows
    int status;
    std::string message;  // after "simulate: "
  };
  const std::string study = Folder("study");
  const std::vector<Case> cases = {
      {{"--sweep", "J1.J=1,2"}, 64, "--sweep writes a CSV for each point into a folder: name it with -o DIR/"},
      {{"--sweep", "J1.J=1,2", "-o", "-"}, 64, "--sweep writes a CSV for each point into a folder"},
      {{"--sweep", "J1.J=1,2", "-o", Utf8FromPath(folder_ / "file.csv")},
       64,
       "-o " + Utf8FromPath(folder_ / "file.csv") + ": a sweep writes a folder of CSVs; name a folder, as DIR/"},
      {{"--sweep", "J1.J=1,2", "-o", Utf8FromPath(folder_ / "new")}, 64, "name a folder, as DIR/"},
      {{"--sweep", "J1.J=1,2", "-o", study, "--plot", "x.png"}, 64, "--plot draws one run"},
      {{"--sweep", "J1.J=1,2", "-o", study, "--point", "3"}, 64, "--point 3: the sweep has points 1 to 2"},
      {{"--sweep", "J1.J=1,2", "-o", study, "--point", "1", "--jobs", "2"},
       64,
       "--point runs one point alone; --jobs runs them all; give one or the other"},
      {{"--jobs", "2", "-o", study}, 64, "--jobs and --point run the points of a --sweep; give one"},
      {{"--sweep", "J1.J=1:2", "-o", study}, 64, "--sweep J1.J=1:2: is none of"},
      {{"--sweep", "J1.J=1,2", "--set", "J1.J=3", "-o", study}, 64, "which --set gives one value"},
      {{"--sweep", "J1.J=1,-2", "-o", study}, 64, "--sweep J1.J=1,-2: the value \"-2\": "},
      {{"--sweep", "J9.J=1,2", "-o", study}, 64, "has no element named \"J9\""},
      {{"--sweep", "tran.stop=1,2x", "-o", study}, 64, "--sweep tran.stop=1,2x: the value \"2x\": "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back(Net());
    EXPECT_EQ(Here(arguments), c.status) << c.message;
    EXPECT_EQ(err_.str().rfind("simulate: ", 0), 0u) << err_.str();
    EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
    EXPECT_FALSE(std::filesystem::exists(folder_ / "study")) << c.message;
  }
  EXPECT_EQ(ReadAll(folder_ / "file.csv"), "kept");
  // The values of --jobs and --point are read by the command line's rules.
  EXPECT_EQ(Here({"--sweep", "J1.J=1,2", "-o", study, "--jobs", "0", Net()}), 64);
  EXPECT_NE(err_.str().find("--jobs must be at least 1"), std::string::npos) << err_.str();
}

TEST_F(SweepRun, AStudyNeverWritesOverWhatItReads) {
  // The netlist stands in the folder under the index's name.
  const std::filesystem::path study = folder_ / "study";
  std::filesystem::create_directories(study);
  std::filesystem::copy_file(netlist_, study / "index.csv");
  const std::string text = ReadAll(study / "index.csv");
  EXPECT_EQ(Here({"--sweep", "J1.J=1,2", "-o", Folder("study"), Utf8FromPath(study / "index.csv")}), 1);
  EXPECT_NE(err_.str().find(": is the same file as the netlist "), std::string::npos) << err_.str();
  EXPECT_EQ(ReadAll(study / "index.csv"), text);
  EXPECT_FALSE(std::filesystem::exists(study / "point-1.csv"));
}

TEST_F(SweepRun, APointWhoseProcessEndsBeforeItsCsvIsFailed) {
  const std::filesystem::path exits = folder_ / "exits.net";
  // The module ends the process, with status 0, in its first evaluation.
  std::string text = Netlist();
  text.replace(text.find(RG_GROUND_MODULE), std::string(RG_GROUND_MODULE).size(), RG_FAULTY_EXIT_IN_CALL_3);
  std::ofstream(exits, std::ios::binary) << text;
  EXPECT_EQ(Program({"--sweep", "J1.J=1,2", "-o", Folder("study"), Utf8FromPath(exits)}), 1);
  EXPECT_EQ(ReadAll(folder_ / "study" / "index.csv"),
            "point,J1.J,outcome,message\n1,1,failed,its process ended with exit status 0 before its CSV was "
            "written\n2,2,failed,its process ended with exit status 0 before its CSV was written\n");
}

TEST_F(SweepRun, PointsWhoseProcessCannotStartAreFailed) {
  SimulateRequest request;
  request.netlist = Net();
  request.csvPath = Folder("study");
  request.sweeps = {"J1.J=1,2"};
  request.program = folder_ / "no-such-program";
  EXPECT_EQ(SimulateCommand(request, out_, err_), 1);
  const std::string index = ReadAll(folder_ / "study" / "index.csv");
  EXPECT_EQ(index.rfind("point,J1.J,outcome,message\n1,1,failed,its process could not be started: ", 0), 0u) << index;
  EXPECT_NE(index.find("\n2,2,failed,its process could not be started: "), std::string::npos) << index;
  EXPECT_NE(err_.str().find("simulate: 2 of 2 points failed (1, 2); "), std::string::npos) << err_.str();
}

}  // namespace
}  // namespace rg::host

// A study run here through the command line starts its points as this
// program, with "simulate" on their line: such a point ends at once as a
// failure, so that a study that ought to have been refused before its
// points ran fails its test, instead of running every test again in each
// of its points.
int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "simulate") return 1;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
