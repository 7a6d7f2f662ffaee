// The netlist of a rotational network, read into its elements. Its format,
// every statement and value, is written once, for users, in
// examples/netlists/README.md (which the user's guide takes in); the words
// and the rules of each element kind are the rows of element_table.h.
//
// Sign convention: every two-node element carries its torque from its first
// node to its second. Each node's equation is the sum of the torques that
// leave it through its elements, which is zero; a torque source's torque
// enters its second node, and a module's matrix rows for its terminals are
// the equations of the nodes they sit on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "simulate/piecewise_linear.h"
#include "simulate/time_step.h"

namespace rg::host {

// Bad input: names the file, the line (0 when the cause is the whole file)
// and the cause. what() is "file:line: cause".
class InputError : public std::runtime_error {
 public:
  InputError(const std::string& file, int line, const std::string& cause);
  const std::string& file() const { return file_; }
  int line() const { return line_; }
  const std::string& cause() const { return cause_; }

 private:
  std::string file_;
  int line_;
  std::string cause_;
};

enum class ElementKind { kInertia, kDamper, kSpring, kTorqueSource, kVelocitySource, kModule };
enum class Waveform { kConstant, kStep, kSine, kPwl };

// A source's value over time.
struct Shape {
  Waveform waveform = Waveform::kConstant;
  double value = 0.0;      // const
  double from = 0.0;       // step: before `at`
  double to = 0.0;         // step: from `at` on
  double at = 0.0;         // step time [s]
  double amplitude = 0.0;  // sine
  double frequency = 0.0;  // sine [Hz]
  double phase = 0.0;      // sine [rad]
  double offset = 0.0;     // sine
  // pwl: its corners, held apart, so that every other element's shape
  // carries a pointer alone.
  std::shared_ptr<const PwlSource> pwl;

  double At(double time) const;
  // Whether a step's time is `time` (within a part in 10¹²).
  bool Jumps(double time) const;
};

// Whether two times are one instant for a source's step: within a part in
// 10¹² of each other, since parameter text is summed digit by digit.
bool SameInstant(double first, double second);

inline constexpr const char* kReferenceNode = "0";

// The largest netlist read: far beyond any network this host solves in
// reasonable time, and small enough to hold in memory.
inline constexpr std::uintmax_t kMaxNetlistBytes = std::uintmax_t{256} << 20;

// The longest name of a node or an element, in bytes: a name is a CSV
// column head and a part of messages.
inline constexpr std::size_t kMaxNameBytes = 255;

// What only a module's line gives.
struct ModuleLine {
  std::string library;  // as written
  // The texts requests 1-3 of the instance answer; none fails the request.
  std::array<std::optional<std::string>, 3> requests = {};
};

// What every element's line gives. Its nodes, and what only some elements
// give (a source's shape, a module's library and requests, a start value),
// are held apart in the netlist, so that the records of a large network are
// small and none holds memory of its own but its name's; `firstNode` and
// `part` find them. A netlist's size bounds their counts far below 2³².
// An element's `part` when it has none.
inline constexpr std::uint32_t kNoPart = 0xFFFFFFFF;

struct Element {
  ElementKind kind = ElementKind::kInertia;
  int line = 0;
  std::string name;
  std::uint32_t firstNode = 0;  // its nodes are Netlist::terminals from here on ...
  std::uint32_t nodeCount = 0;  // ... this many
  double value = 0.0;           // J, d or k
  // Sources: its index in Netlist::shapes; modules: in Netlist::modules; an
  // element of a value and a start value: in Netlist::starts.
  std::uint32_t part = kNoPart;
};

struct Netlist {
  std::string file;                 // as the messages name it
  std::filesystem::path directory;  // where relative library paths start
  std::vector<std::string> nodes;   // declared, in order; the reference not among them
  std::map<std::string, int> nodeLines;
  std::vector<Element> elements;
  // Every element's nodes as written, one element's after the other;
  // kReferenceNode for the reference.
  std::vector<std::string> terminals;
  std::vector<Shape> shapes;        // the sources', in netlist order
  std::vector<ModuleLine> modules;  // the module instances', in netlist order
  // The start values given, in netlist order: w0 of an inertia [rad/s],
  // phi0 of a spring [rad].
  std::vector<double> starts;
  TimeStep step;  // as written, from which the sample times are computed
  double stop = 0.0;
  int tranLine = 0;
  int lineCount = 0;

  // The nodes of an element among `elements`, in the line's order.
  std::span<const std::string> NodesOf(const Element& element) const {
    return {terminals.data() + element.firstNode, element.nodeCount};
  }
  // The shape of a torque or velocity source among `elements`.
  const Shape& ShapeOf(const Element& source) const { return shapes[source.part]; }
  // The start value of an element among `elements`, when its line gives one.
  std::optional<double> StartOf(const Element& element) const;
  // The library and requests of a module instance among `elements`.
  const ModuleLine& ModuleOf(const Element& module) const { return modules[module.part]; }
};

// A parameter value given outside the netlist, "ELEMENT.PARAM=VALUE" ("tran"
// names the tran line). It replaces the parameter the element's line gives,
// or adds it where the line leaves it out, and is read by the same rules.
struct ParameterSetting {
  std::string element;
  std::string key;
  std::string value;  // the text after "=", read as the netlist's values are
};

// The origin named in messages about settings.
inline constexpr const char* kSettingOrigin = "--set";

// Reads "ELEMENT.PARAM=VALUE"; throws InputError (file kSettingOrigin) for a
// text of another form.
ParameterSetting ParseParameterSetting(const std::string& text);

// A value read by the netlist's rules ("2.5m", "1e-3"); nothing for a text
// that is none, or one out of a double's range.
std::optional<double> ReadValue(const std::string& text);

// Reads a netlist from text; `file` names it in messages. Lines end in LF,
// CR or CR LF. `settings` apply in order, a later one for the same parameter
// winning. Throws InputError for the first fault: an unknown statement, a
// missing or extra node, an undeclared or unused node, a name longer than
// kMaxNameBytes, a missing, unknown, repeated or unparsable parameter, a
// value out of its range, a missing tran line, a setting for an element the
// netlist does not have. A fault that only the whole file shows (no tran
// line) names its last line.
Netlist ParseNetlist(std::string_view text, const std::string& file, const std::filesystem::path& directory,
                     const std::vector<ParameterSetting>& settings = {});

// Reads the file at `path`; a file that cannot be read, or one larger than
// kMaxNetlistBytes (judged by its size before it is read, and by what it
// gives for a device or a pipe), is an InputError too. The memory it takes
// is the file's size and the network, the text's blocks freed as they are
// read.
Netlist ReadNetlistFile(const std::filesystem::path& path, const std::vector<ParameterSetting>& settings = {});

// Reads a netlist from a stream (standard input) by the same rules; `file`
// names it, `directory` is where its relative library paths start.
Netlist ReadNetlistStream(std::istream& in, const std::string& file, const std::filesystem::path& directory,
                          const std::vector<ParameterSetting>& settings = {});

// "inertia", "damper", ... as the netlist writes it.
const char* KindWord(ElementKind kind);

// Every element kind's word, in the order messages list them.
std::vector<std::string_view> ElementWords();

}  // namespace rg::host
