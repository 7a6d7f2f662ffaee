#include "spice_deck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <stdexcept>

namespace rg::peer {
namespace {

using host::ElementKind;
using host::Waveform;

// The library of the one module the analogy knows, and its output.
constexpr const char* kGroundLibrary = "rotational_ground";
constexpr const char* kGroundOutput = "M";

// Every digit a double has: ngspice reads the value that was meant.
std::string Number(double value) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

bool IsGround(const std::string& library) { return std::filesystem::path(library).stem().string() == kGroundLibrary; }

// A source's waveform for ngspice, and its value at t = 0 in that form.
struct SourceText {
  std::string text;
  double atZero = 0.0;
};

SourceText SourceWaveform(const host::Shape& shape, double rampTime) {
  switch (shape.waveform) {
    case Waveform::kConstant: return {"DC " + Number(shape.value), shape.value};
    case Waveform::kStep:
      if (shape.at <= 0.0) return {"DC " + Number(shape.to), shape.to};
      return {"PWL(0 " + Number(shape.from) + " " + Number(shape.at) + " " + Number(shape.from) + " " +
                  Number(shape.at + rampTime) + " " + Number(shape.to) + ")",
              shape.from};
    case Waveform::kSine:
      // ngspice's phase is in degrees; no delay, no damping.
      return {"SIN(" + Number(shape.offset) + " " + Number(shape.amplitude) + " " + Number(shape.frequency) + " 0 0 " +
                  Number(shape.phase * 180.0 / std::numbers::pi) + ")",
              shape.offset + shape.amplitude * std::sin(shape.phase)};
    case Waveform::kPwl: {
      // ngspice holds the first value before the first corner and the last
      // after the last, as the host does; a corner at 0 makes the start plain.
      const auto corners = shape.pwl->wave.corners();
      std::string text = "PWL(";
      if (corners.front().time > 0.0) text += "0 " + Number(corners.front().value) + " ";
      for (const host::Corner& corner : corners) text += Number(corner.time) + " " + Number(corner.value) + " ";
      text.back() = ')';
      return {text, shape.At(0.0)};
    }
  }
  return {};
}

class DeckWriter {
 public:
  DeckWriter(const host::Netlist& netlist, const DeckOptions& options) : netlist_(netlist), options_(options) {
    for (std::size_t i = 0; i < netlist.nodes.size(); ++i) node_[netlist.nodes[i]] = "n" + std::to_string(i + 1);
    node_[host::kReferenceNode] = "0";
  }

  SpiceDeck Write() {
    SpiceDeck deck;
    // The first line of a deck is its title, which ngspice's log repeats:
    // the netlist's name, which might hold "error", stays in a comment.
    text_ = "* a rotational network through the force-current analogy\n* " + netlist_.file + "\n";
    std::vector<Probe> all;
    for (const std::string& node : netlist_.nodes) all.push_back({node, "v(" + node_.at(node) + ")", false});
    for (std::size_t e = 0; e < netlist_.elements.size(); ++e) AddElement(e, all);
    AddAngles(all);
    deck.probes = Select(all);
    const SpiceAccuracy& a = options_.accuracy;
    text_ += ".options reltol=" + Number(a.reltol) + " abstol=" + Number(a.abstol) + " vntol=" + Number(a.vntol) +
             " chgtol=" + Number(a.chgtol) + " trtol=" + std::to_string(a.trtol) + " method=gear\n";
    std::string vectors;
    for (const Probe& probe : deck.probes) vectors += " " + probe.vector;
    // One time column for all, with the vectors' names above, and every
    // digit of each value. uic: no operating point, the state at rest;
    // without it ngspice starts at its operating point.
    text_ += ".control\nset wr_singlescale\nset wr_vecnames\noption numdgt=15\nsave" + vectors + "\ntran " +
             Number(options_.printStep) + " " + Number(netlist_.stop) + " 0 " + Number(options_.maxStep) +
             (options_.steady ? "" : " uic") + "\nwrdata " + options_.dataFile + vectors +
             "\nrusage all\nquit\n.endc\n.end\n";
    deck.text = text_;
    deck.stop = netlist_.stop;
    return deck;
  }

 private:
  const std::string& Node(const host::Element& element, std::size_t i) const {
    return node_.at(netlist_.NodesOf(element)[i]);
  }

  void Line(const std::string& name, const std::string& first, const std::string& second, const std::string& value) {
    text_ += name + " " + first + " " + second + " " + value + "\n";
  }

  // A source whose value at t = 0 is not 0, with its companion that takes
  // it back to 0 there: in series for a voltage, beside it for a current.
  void Source(char letter, const std::string& name, const std::string& plus, const std::string& minus,
              const host::Shape& shape) {
    const SourceText source = SourceWaveform(shape, options_.rampTime);
    if (source.atZero == 0.0 || options_.steady) {
      Line(letter + name, plus, minus, source.text);
      return;
    }
    const std::string undo = "PWL(0 " + Number(-source.atZero) + " " + Number(options_.rampTime) + " 0)";
    if (letter == 'v') {
      const std::string middle = "m" + name;
      Line(letter + name, plus, middle, source.text);
      Line(letter + name + "start", middle, minus, undo);
    } else {
      Line(letter + name, plus, minus, source.text);
      Line(letter + name + "start", plus, minus, undo);
    }
  }

  bool Wanted(const std::string& column) const {
    return std::find(options_.columns.begin(), options_.columns.end(), column) != options_.columns.end();
  }

  // The node an element's first terminal goes to: its first node, or, where
  // its ELEMENT.tau is wanted, a node of its own with a 0 V source from the
  // first node to it, whose current is the torque carried from the first
  // node to the second.
  std::string First(const host::Element& element, const std::string& name, std::vector<Probe>& probes) {
    if (!Wanted(element.name + ".tau")) return Node(element, 0);
    const std::string sensed = "s" + name;
    Line("vt" + name, Node(element, 0), sensed, "DC 0");
    probes.push_back({element.name + ".tau", "i(vt" + name + ")", true});
    return sensed;
  }

  void AddElement(std::size_t e, std::vector<Probe>& probes) {
    const host::Element& element = netlist_.elements[e];
    const std::string name = std::to_string(e + 1);
    switch (element.kind) {
      case ElementKind::kInertia: Line("c" + name, Node(element, 0), "0", Number(element.value)); break;
      case ElementKind::kDamper:
        Line("r" + name, First(element, name, probes), Node(element, 1), Number(1.0 / element.value));
        break;
      case ElementKind::kSpring:
        Line("l" + name, First(element, name, probes), Node(element, 1), Number(1.0 / element.value));
        break;
      case ElementKind::kTorqueSource:
        Source('i', name, First(element, name, probes), Node(element, 1), netlist_.ShapeOf(element));
        break;
      // V(+) − V(−) is the source's value: its second node is the plus.
      case ElementKind::kVelocitySource:
        Source('v', name, Node(element, 1), First(element, name, probes), netlist_.ShapeOf(element));
        break;
      case ElementKind::kModule:
        if (!IsGround(netlist_.ModuleOf(element).library)) {
          throw std::invalid_argument("module " + element.name + ": only the ground (" + kGroundLibrary +
                                      ") has a circuit here, not " + netlist_.ModuleOf(element).library);
        }
        if (element.nodeCount != 2) throw std::invalid_argument("module " + element.name + ": GND and Nul");
        Line("vg" + name, Node(element, 0), Node(element, 1), "DC 0");
        probes.push_back({element.name + "." + kGroundOutput, "i(vg" + name + ")", true});
        break;
    }
  }

  // A node's angle where NODE.phi is wanted: the node's voltage as the
  // current into a capacitor of 1 F, whose voltage is then its integral.
  void AddAngles(std::vector<Probe>& probes) {
    for (std::size_t i = 0; i < netlist_.nodes.size(); ++i) {
      const std::string& node = netlist_.nodes[i];
      if (!Wanted(node + ".phi")) continue;
      const std::string angle = "p" + std::to_string(i + 1);
      Line("gp" + std::to_string(i + 1), "0", angle, node_.at(node) + " 0 1");
      Line("cp" + std::to_string(i + 1), angle, "0", "1");
      // At the operating point the capacitor is open and the node's voltage
      // would charge it without end: the angle is held at 0 there, as a
      // steady start begins it, and let go for the transient.
      if (options_.steady) text_ += ".ic v(" + angle + ")=0\n";
      probes.push_back({node + ".phi", "v(" + angle + ")", false});
    }
  }

  std::vector<Probe> Select(const std::vector<Probe>& all) const {
    if (options_.columns.empty()) return all;
    std::vector<Probe> chosen;
    for (const std::string& column : options_.columns) {
      const auto found = std::find_if(all.begin(), all.end(), [&](const Probe& p) { return p.column == column; });
      if (found == all.end()) throw std::invalid_argument("no column " + column + " in " + netlist_.file);
      chosen.push_back(*found);
    }
    return chosen;
  }

  const host::Netlist& netlist_;
  const DeckOptions& options_;
  std::map<std::string, std::string> node_;
  std::string text_;
};

}  // namespace

SpiceDeck TranslateNetlist(const host::Netlist& netlist, const DeckOptions& options) {
  return DeckWriter(netlist, options).Write();
}

std::vector<double> VelocityJumps(const host::Netlist& netlist, bool steady) {
  std::vector<double> times;
  for (const host::Element& element : netlist.elements) {
    if (element.kind != ElementKind::kVelocitySource) continue;
    const host::Shape& shape = netlist.ShapeOf(element);
    if (!steady && shape.At(0.0) != 0.0) times.push_back(0.0);
    if (shape.waveform == Waveform::kStep && shape.at > 0.0 && shape.at <= netlist.stop && shape.from != shape.to) {
      times.push_back(shape.at);
    }
  }
  std::sort(times.begin(), times.end());
  return times;
}

}  // namespace rg::peer
