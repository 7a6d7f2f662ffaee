// A parameter study: each --sweep names one parameter and its values, and
// together they make a grid of points, numbered from 1 in the order the
// sweeps were given, the last sweep's value changing fastest. A point is a
// run of the netlist with one value of each sweep put in as --set puts one.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "simulate/netlist.h"

namespace rg::host {

// A sweep that cannot be read; what() is the whole message, starting with
// the option ("--sweep J1.J=1:2: ...").
class SweepError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Sweep {
  std::string element;              // as in ELEMENT.PARAM ("tran" too)
  std::string key;                  // PARAM
  std::vector<std::string> values;  // each read as the netlist reads a value
  std::string text;                 // the option's value as given, for messages

  std::string Name() const { return element + "." + key; }  // the index's column head
};

// The most values one sweep may list or count, and the most points a grid
// may hold: far beyond any study run point by point.
inline constexpr std::size_t kMaxSweepValues = 100000;
inline constexpr std::size_t kMaxSweepPoints = 1000000;

// Reads "ELEMENT.PARAM=V1,V2,..." or "ELEMENT.PARAM=FROM:TO:COUNT[:log]":
// COUNT values from FROM to TO, both ends included, evenly spaced or (log)
// in an even ratio. The values of a list are taken as written (a module's
// request answers are text); FROM and TO are read by the netlist's rules
// and every value written in 15 significant digits. A value of a list that
// opens with "[" is what the brackets enclose, up to the one that closes
// it (brackets within it pair up), so that it may hold commas and colons:
// "T1.points=[0:0,1:2],[0:0,1:4]" lists two pwl corner lists, "T1.file=[C:\a.csv]"
// one path. Throws SweepError.
Sweep ParseSweep(const std::string& text);

class SweepPlan {
 public:
  // Throws SweepError when two sweeps name one parameter, when a sweep names
  // one that a --set gives too (`settings`), or when the grid holds more
  // than kMaxSweepPoints points.
  SweepPlan(std::vector<Sweep> sweeps, const std::vector<ParameterSetting>& settings);

  const std::vector<Sweep>& sweeps() const { return sweeps_; }
  std::size_t points() const { return points_; }

  // The value of each sweep at point `point` (1 to points()), in sweep order.
  std::vector<std::string> Values(std::size_t point) const;
  // Those values as the settings of the point's run.
  std::vector<ParameterSetting> Settings(std::size_t point) const;

 private:
  std::vector<Sweep> sweeps_;
  std::size_t points_ = 1;
};

}  // namespace rg::host
