// The torque columns of springs, dampers and sources (ELEMENT.tau, carried
// from the element's first node to its second) and the nodes' angles
// (NODE.phi): which columns a run writes, what each torque is at every row,
// and that an angle is integrated by the run's own method, to its order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "simulate/netlist.h"
#include "simulate/simulation.h"

namespace rg::host {
namespace {

std::string Ground() { return "\"" + std::string(RG_GROUND_MODULE) + "\""; }

// A node driven at a velocity that splits into a damper and a spring, and
// a node driven by a torque step between two samples.
std::string DrivenNetwork() {
  return "node a b c\n"
         "velocity V1 0 a sine amplitude=2 frequency=5 offset=1\n"
         "damper D1 a b d=3\n"
         "spring K1 a 0 k=40\n"
         "torque T1 0 b step from=0.5 to=-2 at=12.5m\n"
         "inertia J1 b J=0.2\n"
         "spring K2 b c k=25\n"
         "module G1 " +
         Ground() + " c 0\ntran step=5m stop=100m\n";
}

SimulationResult RunWith(const std::string& text, IntegrationMethod method, std::vector<std::string> only = {},
                         bool all = false, double tolerance = 0.0) {
  const Netlist netlist = ParseNetlist(text, "test.net", ".");
  std::ostringstream messages;
  SimulationOptions options;
  options.method = method;
  options.messages = &messages;
  options.only = std::move(only);
  options.allColumns = all;
  options.tolerance = tolerance;
  return Simulate(netlist, options);
}

TEST(TorqueAndAngleColumns, AreWrittenOnlyWhenAskedFor) {
  const IntegrationMethod euler = IntegrationMethod::kBackwardEuler;
  const std::vector<std::string> defaults = {"time", "a", "b", "c", "G1.M"};
  EXPECT_EQ(RunWith(DrivenNetwork(), euler).columns, defaults);
  const std::vector<std::string> all = {"time",   "a",      "b",      "c",     "G1.M",  "V1.tau", "D1.tau",
                                        "K1.tau", "T1.tau", "K2.tau", "a.phi", "b.phi", "c.phi"};
  EXPECT_EQ(RunWith(DrivenNetwork(), euler, {}, true).columns, all);
  const std::vector<std::string> chosen = {"time", "c.phi", "K2.tau", "a"};
  EXPECT_EQ(RunWith(DrivenNetwork(), euler, {"c.phi", "K2.tau", "a"}).columns, chosen);
  // The columns a run writes hold the values of the same run with every
  // column, and of the default run: no column changes a step, under a
  // tolerance either.
  for (const double tolerance : {0.0, 1e-6}) {
    SCOPED_TRACE(tolerance);
    const SimulationResult whole = RunWith(DrivenNetwork(), euler, {}, true, tolerance);
    const SimulationResult some = RunWith(DrivenNetwork(), euler, {"c.phi", "K2.tau", "a"}, false, tolerance);
    const SimulationResult plain = RunWith(DrivenNetwork(), euler, {}, false, tolerance);
    ASSERT_EQ(some.rows.size(), whole.rows.size());
    ASSERT_EQ(plain.rows.size(), whole.rows.size());
    for (std::size_t r = 0; r < some.rows.size(); ++r) {
      for (std::size_t c = 0; c < chosen.size(); ++c) {
        EXPECT_EQ(some.rows[r][c], whole.rows[r][whole.Column(chosen[c])]);
      }
      for (std::size_t c = 0; c < defaults.size(); ++c) EXPECT_EQ(plain.rows[r][c], whole.rows[r][c]);
    }
  }
  try {
    (void)RunWith(DrivenNetwork(), euler, {"J1.tau"});
    ADD_FAILURE() << "an inertia has no torque column";
  } catch (const InputError& error) {
    EXPECT_NE(std::string(error.what())
                  .find("--only: no node, module output, ELEMENT.tau or NODE.phi is named "
                        "\"J1.tau\" (the columns are a, b, c, G1.M, V1.tau"),
              std::string::npos)
        << error.what();
  }
}

TEST(TorqueColumns, HoldEachKindsTorqueAtEveryRow) {
  struct Case {
    IntegrationMethod method;
    double tolerance;
    const char* name;
  };
  for (const Case& c :
       {Case{IntegrationMethod::kBackwardEuler, 0.0, "backward Euler"}, Case{IntegrationMethod::kBdf2, 0.0, "BDF2"},
        Case{IntegrationMethod::kBackwardEuler, 1e-6, "backward Euler under a tolerance"},
        Case{IntegrationMethod::kBdf2, 1e-6, "BDF2 under a tolerance"}}) {
    SCOPED_TRACE(c.name);
    const SimulationResult result = RunWith(DrivenNetwork(), c.method, {}, true, c.tolerance);
    const auto at = [&](const std::vector<double>& row, const char* column) { return row[result.Column(column)]; };
    ASSERT_EQ(result.rows.size(), 21U);
    for (std::size_t r = 0; r < result.rows.size(); ++r) {
      const std::vector<double>& row = result.rows[r];
      const double time = row[0];
      SCOPED_TRACE(time);
      EXPECT_EQ(at(row, "D1.tau"), 3.0 * (at(row, "a") - at(row, "b")));
      // A spring's angle is the one its nodes' angles give, by the same formula.
      EXPECT_EQ(at(row, "K1.tau"), 40.0 * at(row, "a.phi"));
      EXPECT_NEAR(at(row, "K2.tau"), 25.0 * (at(row, "b.phi") - at(row, "c.phi")), 1e-12);
      // The velocity source carries what leaves its node through the damper and the spring.
      EXPECT_NEAR(at(row, "V1.tau"), at(row, "D1.tau") + at(row, "K1.tau"), 1e-9);
      // The ground holds c at rest, so the second spring's torque is its M.
      EXPECT_NEAR(at(row, "K2.tau"), at(row, "G1.M"), 1e-9);
      // The state at rest carries no torque; from then on the source's own
      // value, the step's from 12.5 ms on.
      const double source = r == 0 ? 0.0 : time < 12.5e-3 ? 0.5 : -2.0;
      EXPECT_EQ(at(row, "T1.tau"), source);
      if (r == 0) {
        for (const char* column : {"V1.tau", "D1.tau", "K1.tau", "K2.tau", "a.phi"}) EXPECT_EQ(at(row, column), 0.0);
      }
    }
  }
}

// From the operating point on, a steady network's torques are those that
// hold it from row 0 on, every angle growing from 0 with its velocity.
TEST(TorqueColumns, UnderASteadyStartHoldTheOperatingPointFromRowZero) {
  const std::string text =
      "node a b\nvelocity V1 0 a const value=2\ndamper D1 a b d=1\ninertia J1 b J=0.1\nspring K1 b 0 k=10\n"
      "torque T1 0 b const value=0.5\ntran step=10m stop=50m\n";
  for (const double tolerance : {0.0, 1e-6}) {
    for (const IntegrationMethod method : {IntegrationMethod::kBackwardEuler, IntegrationMethod::kBdf2}) {
      SCOPED_TRACE(std::to_string(tolerance) + (method == IntegrationMethod::kBdf2 ? " BDF2" : " Euler"));
      const Netlist netlist = ParseNetlist(text, "test.net", ".");
      SimulationOptions options;
      options.method = method;
      options.tolerance = tolerance;
      options.start = StartState::kSteady;
      options.allColumns = true;
      const SimulationResult result = Simulate(netlist, options);
      for (const std::vector<double>& row : result.rows) {
        SCOPED_TRACE(row[0]);
        EXPECT_NEAR(row[result.Column("V1.tau")], 2.0, 1e-12);
        EXPECT_NEAR(row[result.Column("D1.tau")], 2.0, 1e-12);
        EXPECT_NEAR(row[result.Column("K1.tau")], 2.5, 1e-12);
        EXPECT_EQ(row[result.Column("T1.tau")], 0.5);
        EXPECT_NEAR(row[result.Column("a.phi")], 2.0 * row[0], 1e-12);
        EXPECT_NEAR(row[result.Column("b.phi")], 0.0, 1e-12);
      }
    }
  }
}

// φ(t) = ∫ω dt of a velocity the source gives: ω = 1 + sin(2π·t), φ = t + (1 − cos(2π·t))/(2π).
TEST(AngleColumns, AreIntegratedByTheRunsMethodToItsOrder) {
  const auto worstError = [](IntegrationMethod method, const char* step) {
    const SimulationResult result = RunWith(
        std::string("node a\nvelocity V1 0 a sine amplitude=1 frequency=1 offset=1\ndamper D1 a 0 d=1\n") +
            "tran step=" + step + " stop=1\n",
        method, {"a.phi"});
    double worst = 0.0;
    for (const std::vector<double>& row : result.rows) {
      const double t = row[0];
      // The velocity jumps to 1 at t = 0, from rest; the exact angle is that of
      // the velocity after it.
      const double exact = t + (1.0 - std::cos(2.0 * std::numbers::pi * t)) / (2.0 * std::numbers::pi);
      worst = std::max(worst, std::abs(row[1] - exact));
    }
    return worst;
  };
  struct Case {
    IntegrationMethod method;
    const char* name;
    double ratio;  // of the errors as the step halves
  };
  for (const Case& c :
       {Case{IntegrationMethod::kBackwardEuler, "backward Euler", 2.0}, Case{IntegrationMethod::kBdf2, "BDF2", 4.0}}) {
    SCOPED_TRACE(c.name);
    const double coarse = worstError(c.method, "10m");
    const double fine = worstError(c.method, "5m");
    EXPECT_LT(coarse, 1e-2);
    EXPECT_NEAR(coarse / fine, c.ratio, 0.15 * c.ratio);
  }
}

}  // namespace
}  // namespace rg::host
