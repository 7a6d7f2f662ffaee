// Piecewise-linear sources: the waveform between, at and beyond its corners,
// the table a file= gives (its rows, line ends, bounds and faults) and the
// points= text on the netlist line, each fault named by its file and line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "simulate/netlist.h"
#include "simulate/pwl_table.h"
#include "simulate/simulation.h"

namespace rg::host {
namespace {

// Results are compared with EXPECT_EQ, not a tolerance, so corners and times are picked to come
// out exact in binary. At 4.5 the wave is halfway along the piece from -2 to 8, giving -2 + 10 ·
// 0.5 = 3; at 1.5 it is a quarter along the piece from 2 to -2, giving 2 - 4 · 0.25 = 1.
TEST(PiecewiseLinear, HoldsBeforeAndAfterAndIsStraightBetweenCorners) {
  const PiecewiseLinear wave({{1.0, 2.0}, {3.0, -2.0}, {4.0, -2.0}, {5.0, 8.0}});
  struct Case {
    double time;
    double value;
  };
  const Case cases[] = {
      {-1.0, 2.0}, {0.0, 2.0},   {1.0, 2.0},   // held at the first value before the first corner
      {2.0, 0.0},  {1.5, 1.0},   {3.0, -2.0},  // straight between, each corner's value at its time
      {3.5, -2.0}, {4.5, 3.0},   {5.0, 8.0},   // a flat piece, a rising one
      {6.0, 8.0},  {1e300, 8.0},               // held after the last
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(wave.At(c.time), c.value);
  }
  // A single corner leaves no piece to interpolate on, so its value holds both before and after
  // its time.
  EXPECT_EQ(PiecewiseLinear({{2.0, 7.0}}).At(0.0), 7.0);
  EXPECT_EQ(PiecewiseLinear({{2.0, 7.0}}).At(9.0), 7.0);
  // A corner's own value, exactly, wherever the ones around it lie.
  const PiecewiseLinear fine({{0.0, 0.1}, {0.1, 0.7}, {0.3, 0.2}});
  // None of 0.1, 0.7 and 0.3 is exact in binary, so a value interpolated up to the corner could be
  // off in its last bit, which this comparison would not accept.
  EXPECT_EQ(fine.At(0.1), 0.7);
}

TEST(PwlTable, ReadsRowsByTheNetlistsValueRules) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Corner> corners;
  };
  // 2m must become 0.002 and -2.5k must become -2500. One case writes the same row as 2e-3 and
  // -2500, so suffix and exponent forms must agree to the last bit.
  const std::vector<Corner> two = {{0.0, 1.0}, {0.002, -2500.0}};
  // The byte-order mark is a literal of its own because a hex escape takes in every hex digit that
  // follows: joined to the row, \xBF and the 0 after it would be read as one escape.
  const Case cases[] = {
      {"LF", "0,1\n2m,-2.5k\n", two},
      {"CR LF", "0,1\r\n2m,-2.5k\r\n", two},
      {"CR", "0,1\r2m,-2.5k\r", two},
      {"no line end at the end", "0,1\n2m,-2.5k", two},
      {"spaces, tabs and blank lines", "\n 0 ,\t1\n\n  \t\n2e-3 , -2500 \n\n", two},
      {"a byte-order mark first",
       "\xEF\xBB\xBF"
       "0,1\n2m,-2.5k\n",
       two},
      {"one row", "1.5,4", {{1.5, 4.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Corner> corners = ReadPwlTable(c.text, "p.csv");
    // This has to be an ASSERT: the loop below runs to the size of the table read and indexes the
    // expected corners with it, so a longer result would run past their end.
    ASSERT_EQ(corners.size(), c.corners.size());
    for (std::size_t i = 0; i < corners.size(); ++i) {
      EXPECT_EQ(corners[i].time, c.corners[i].time);
      EXPECT_EQ(corners[i].value, c.corners[i].value);
    }
  }
}

TEST(PwlTable, RefusesABadRowWithItsFileAndLine) {
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"time,value\n0,1\n", "p.csv:1: time \"time\" is not a number"},
      {"0,1\n1;2\n", "p.csv:2: a row is TIME,VALUE, not \"1;2\""},
      {"0,1\n1\n", "p.csv:2: a row is TIME,VALUE, not \"1\""},
      {"0,1\n1,2,3\n", "p.csv:2: a row is TIME,VALUE, not \"1,2,3\""},
      {"0,1\r\n\r\n0,5;1,5\r\n", "p.csv:3: a row is TIME,VALUE, not \"0,5;1,5\""},
      {"0,1\n1,\n", "p.csv:2: the value is empty"},
      {"0,1\n ,1\n", "p.csv:2: the time is empty"},
      {"0,1\n1,2x\n", "p.csv:2: value \"2x\" is not a number"},
      {"0,1\n1,1e999\n", "p.csv:2: value \"1e999\" is out of range: the largest value is about 1.8e308"},
      {"0,nan\n", "p.csv:1: value \"nan\" is not a number"},
      {"-1,0\n", "p.csv:1: time \"-1\" must not be negative"},
      // Times increase from row to row, by more than the step tolerance.
      {"0,1\n2,1\n2,3\n", "p.csv:3: time \"2\" does not come after the corner before it, at 2 s"},
      {"0,1\n2,1\n1,3\n", "p.csv:3: time \"1\" does not come after the corner before it, at 2 s"},
      {"1,1\n1.0000000000001,3\n",
       "p.csv:2: time \"1.0000000000001\" does not come after the corner before it, at 1 s"},
      {"", "p.csv: holds no row TIME,VALUE"},
      {"\n\r\n \n", "p.csv: holds no row TIME,VALUE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      (void)ReadPwlTable(c.text, "p.csv");
      // Reached only when the call returns; without it, a row wrongly accepted would pass this
      // test unnoticed.
      ADD_FAILURE() << "read without a fault";
    } catch (const InputError& error) {
      // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

class PwlFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("rg_pwl_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // The folder's name depends on the test name alone, so one left by a run that broke off would
    // be found again; it is emptied before use.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path Write(const std::string& name, const std::string& text) const {
    const std::filesystem::path path = folder_ / name;
    // Binary mode keeps Windows from turning "\n" into "\r\n", which would change the line ends
    // under test. The stream is a temporary, so the file is flushed and closed before the path is
    // returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Gives the fault's message, or an empty string when the file is read without one, which then
  // fails the comparison with an expected message. The name shown is fixed to "p.csv", so the
  // messages do not depend on the temporary folder.
  static std::string ErrorOf(const std::filesystem::path& path) {
    try {
      (void)ReadPwlFile(path, "p.csv");
    } catch (const InputError& error) {
      return error.what();
    }
    return "";
  }

  std::filesystem::path folder_;
};

TEST_F(PwlFile, IsReadInBlocksAndBounded) {
  // Rows across the blocks the file is read in, one line end split by them.
  std::string text;
  // A row has five bytes besides the digits of i, so the text comes to 988890 bytes. The last row,
  // "99999m,4", gives the 99.999 s and 99999 % 7 = 4 checked below.
  for (int i = 0; i < 100000; ++i) text += std::to_string(i) + "m," + std::to_string(i % 7) + "\r\n";
  const std::vector<Corner> corners = ReadPwlFile(Write("long.csv", text), "p.csv");
  ASSERT_EQ(corners.size(), 100000U);
  EXPECT_EQ(corners[99999].time, 99.999);
  EXPECT_EQ(corners[99999].value, 99999 % 7);

  const std::filesystem::path large = Write("large.csv", "0,1\n");
  // Grows the file to the smallest size that must be refused without writing 64 MiB of rows. The
  // message expected next names the size, so the bound must be reported rather than the filler
  // after the first row.
  std::filesystem::resize_file(large, kMaxPwlFileBytes + 1);
  EXPECT_EQ(ErrorOf(large), "p.csv: is larger than 64 MiB, the most a pwl file may hold");
  EXPECT_EQ(ErrorOf(folder_), "p.csv: is a directory, not a pwl file");
  EXPECT_EQ(ErrorOf(folder_ / "missing.csv"), "p.csv: cannot be read (does it exist?)");
#ifndef _WIN32
  // A device without end stops at the bound.
  EXPECT_EQ(ErrorOf("/dev/zero"), "p.csv: is larger than 64 MiB, the most a pwl file may hold");
#endif
}

TEST_F(PwlFile, OnANetlistLineIsFoundBesideTheNetlist) {
  Write("drive.csv", "0,0\n1m,2\n");
  // The file is named without a folder; the third argument of ParseNetlist is the folder it is
  // looked up in.
  const std::string lines = "node a\ntorque T1 0 a pwl file=drive.csv\ninertia J1 a J=1\ntran step=1m stop=2m\n";
  const Netlist netlist = ParseNetlist(lines, "x.net", folder_);
  const Shape& shape = netlist.ShapeOf(netlist.elements[0]);
  EXPECT_EQ(shape.waveform, Waveform::kPwl);
  ASSERT_NE(shape.pwl, nullptr);
  EXPECT_EQ(shape.pwl->file, folder_ / "drive.csv");
  ASSERT_EQ(shape.pwl->wave.corners().size(), 2U);
  // Halfway between 0 at 0 s and 2 at 1 ms.
  EXPECT_EQ(shape.At(0.5e-3), 1.0);
  // A setting of one of the two replaces the other.
  const std::string pointsLine = "node a\ntorque T1 0 a pwl points=0:5\ninertia J1 a J=1\ntran step=1m stop=2m\n";
  // Were the line's points kept beside the new file, the shape would have both, which is refused.
  // The value tells the source: the file gives 1 at 0.5 ms, the points 5.
  const Netlist fromFile = ParseNetlist(pointsLine, "x.net", folder_, {ParseParameterSetting("T1.file=drive.csv")});
  EXPECT_EQ(fromFile.ShapeOf(fromFile.elements[0]).At(0.5e-3), 1.0);
  // The other direction: at 1 s the file would hold its last value, 2, while the single point
  // gives 5.
  const Netlist fromPoints = ParseNetlist(lines, "x.net", folder_, {ParseParameterSetting("T1.points=0:5")});
  EXPECT_EQ(fromPoints.ShapeOf(fromPoints.elements[0]).At(1.0), 5.0);

  const auto errorOf = [&](const std::string& text) -> std::string {
    try {
      (void)ParseNetlist(text, "x.net", folder_);
    } catch (const InputError& error) {
      return error.what();
    }
    return "";
  };
  // A bad row is the file's; the file as a whole is the line's.
  Write("bad.csv", "0,0\n\n1m;2\n");
  // A row's fault is shown with the file's full path, whereas a fault of the whole file repeats
  // the name as the netlist line writes it.
  const std::string shown = (folder_ / "bad.csv").string();
  EXPECT_EQ(errorOf("node a\ntorque T1 0 a pwl file=bad.csv\n"), shown + ":3: a row is TIME,VALUE, not \"1m;2\"");
  EXPECT_EQ(errorOf("node a\ntorque T1 0 a pwl file=none.csv\n"),
            "x.net:2: torque T1: file \"none.csv\" cannot be read (does it exist?)");
  Write("empty.csv", "");
  EXPECT_EQ(errorOf("node a\n\nvelocity V1 0 a pwl file=empty.csv\n"),
            "x.net:3: velocity V1: file \"empty.csv\" holds no row TIME,VALUE");
}

TEST(PwlPoints, AreReadFromTheNetlistLine) {
  const auto read = [](const std::string& shape) {
    return ParseNetlist("node a\ntorque T1 0 a " + shape + "\ninertia J1 a J=1\ntran step=1m stop=2m\n", "x.net", ".");
  };
  // The quotes keep the space inside the third corner from ending the parameter.
  const Netlist netlist = read("pwl points=0:0,1m:2,\"3m: -2.5\"");
  const Shape& shape = netlist.ShapeOf(netlist.elements[0]);
  ASSERT_NE(shape.pwl, nullptr);
  const auto corners = shape.pwl->wave.corners();
  ASSERT_EQ(corners.size(), 3U);
  EXPECT_EQ(corners[1].time, 0.001);
  EXPECT_EQ(corners[2].value, -2.5);
  EXPECT_TRUE(shape.pwl->file.empty());

  struct Case {
    const char* shape;
    const char* message;
  };
  // Corners are counted from 1 and an empty one counts too: in "0:1,,2:1" the fault is corner 2,
  // with empty text.
  const Case cases[] = {
      {"pwl", "x.net:2: torque T1: pwl takes points=T0:V0,T1:V1,... or file=PATH, one of them"},
      {"pwl points=0:1 file=a.csv", "x.net:2: torque T1: pwl takes points=T0:V0,T1:V1,... or file=PATH, one of them"},
      {"pwl points=0:1 points=1:1", "x.net:2: torque T1: parameter points given twice"},
      {"pwl values=0:1", "x.net:2: torque T1 has no parameter \"values\" (it takes points or file)"},
      {"pwl points=", "x.net:2: torque T1: parameter points has no value"},
      {"pwl points=0:1 a", "x.net:2: torque T1: \"a\" follows the parameters; nodes come first"},
      {"pwl points=0:1,1", "x.net:2: torque T1: points= corner 2: \"1\" is not TIME:VALUE"},
      {"pwl points=0:1,,2:1", "x.net:2: torque T1: points= corner 2: \"\" is not TIME:VALUE"},
      {"pwl points=0:1:2", "x.net:2: torque T1: points= corner 1: \"0:1:2\" is not TIME:VALUE"},
      {"pwl points=0:1,1m:x", "x.net:2: torque T1: points= corner 2: value \"x\" is not a number"},
      {"pwl points=1m:1,1m:2",
       "x.net:2: torque T1: points= corner 2: time \"1m\" does not come after the corner "
       "before it, at 0.001 s"},
      {"pwl points=-1:1", "x.net:2: torque T1: points= corner 1: time \"-1\" must not be negative"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    try {
      (void)read(c.shape);
      ADD_FAILURE() << "read without a fault";
    } catch (const InputError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

// A corner between two samples ends an integration step, as a step's time
// does: a velocity that bends there drives its inertia with the torque
// J·dω/dt of each piece alone, which a step spanning the corner would mix.
TEST(PwlSource, ItsCornersAreBreakpointsOfEitherMethod) {
  const Netlist netlist = ParseNetlist(
      "node a b\nvelocity V1 b a pwl points=0:0,1.5m:3,2.5m:3\ninertia J1 a J=1\nmodule G1 \"" +
          std::string(RG_GROUND_MODULE) + "\" b 0\ntran step=1m stop=4m\n",
      "x.net", ".");
  for (const IntegrationMethod method : {IntegrationMethod::kBackwardEuler, IntegrationMethod::kBdf2}) {
    SCOPED_TRACE(method == IntegrationMethod::kBdf2 ? "BDF2" : "backward Euler");
    SimulationOptions options;
    options.method = method;
    const SimulationResult result = Simulate(netlist, options);
    const std::size_t velocity = result.Column("a");
    const std::size_t torque = result.Column("G1.M");
    // Samples at 0, 1, 2, 3 and 4 ms. The corners at 1.5 and 2.5 ms end steps but must not add
    // rows.
    ASSERT_EQ(result.rows.size(), 5U);
    const double velocities[] = {0.0, 2.0, 3.0, 3.0, 3.0};
    // The velocity rises by 3 in 1.5 ms, so with J = 1 the torque at 1 ms is 2000, and after the
    // bend it is 0. One backward Euler step from 1 to 2 ms would give (3 - 2) / 1 ms = 1000 at 2
    // ms instead. BDF2 reaching back over the bend in half steps would give (3·3 - 4·3 + 2) / 1 ms
    // = -1000.
    const double torques[] = {0.0, 2000.0, 0.0, 0.0, 0.0};
    for (std::size_t r = 0; r < 5; ++r) {
      SCOPED_TRACE(r);
      EXPECT_NEAR(result.rows[r][velocity], velocities[r], 1e-12);
      // Only the size is checked; the sign depends on the direction in which the module counts its
      // torque.
      EXPECT_NEAR(std::abs(result.rows[r][torque]), torques[r], 1e-9);
    }
  }
}

// A torque's corner bends no state: with a corner at every sample, a
// measured profile, BDF2 keeps its history across each and its order (the
// error falls by 4 as the step halves), where starting again at each would
// make it backward Euler.
TEST(PwlSource, ATorquesCornersKeepBdf2sOrder) {
  // A sine with a period of 200 ms, cornered at every millisecond from 0 to 500. std::to_string
  // rounds to six decimals, but every run gets the same text, so this rounding does not enter the
  // differences between them.
  std::string points;
  for (int i = 0; i <= 500; ++i) {
    points += (i == 0 ? "" : ",") + std::to_string(i) +
              "m:" + std::to_string(std::sin(2.0 * 3.14159265358979 * i / 200));
  }
  // Simulates the same netlist with a step of digits · 10^exponent seconds, replacing the 1 ms of
  // its tran line; the stop time stays, so all runs cover the same span.
  const auto run = [&](long long digits, int exponent) {
    Netlist netlist = ParseNetlist("node a\ntorque T1 0 a pwl points=" + points +
                                       "\ninertia J1 a J=10m\ndamper D1 a 0 d=100m\ntran step=1m stop=500m\n",
                                   "x.net", ".");
    netlist.step = TimeStep(static_cast<double>(digits) * std::pow(10.0, exponent), digits, exponent);
    SimulationOptions options;
    options.method = IntegrationMethod::kBdf2;
    return Simulate(netlist, options);
  };
  // Stands in for the exact solution. At second order its own error is about 1/4096 of that at 1
  // ms, too small to disturb the ratio below.
  const SimulationResult reference = run(15625, -9);  // 1/64 ms
  // The largest difference over all samples. Row r of a run and row r · stride of the reference
  // must be the same moment, so stride is the run's step over 15.625 µs: 64 for 1 ms, 32 for 0.5
  // ms. Another step needs its own stride.
  const auto worst = [&](const SimulationResult& result, std::size_t stride) {
    double error = 0.0;
    for (std::size_t r = 0; r < result.rows.size(); ++r) {
      error = std::max(error, std::abs(result.rows[r][1] - reference.rows[r * stride][1]));
    }
    return error;
  };
  const double coarse = worst(run(1, -3), 64);
  const double fine = worst(run(5, -4), 32);
  // Second order gives a ratio near 4 and first order one near 2, so the lower bound of 3.2 rules
  // out a fall back to backward Euler while leaving room for terms of higher order.
  EXPECT_GT(coarse / fine, 3.2) << coarse << " at 1 ms, " << fine << " at 0.5 ms";
  EXPECT_LT(coarse / fine, 5.0) << coarse << " at 1 ms, " << fine << " at 0.5 ms";
}

}  // namespace
}  // namespace rg::host
