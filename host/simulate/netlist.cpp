/*
 * Turns netlist text into a `Netlist`, refusing faulty input with an `InputError` that carries the
 * file, the line and the cause. Text from a string, a stream or a file reaches `ParsePieces`,
 * which goes over it twice: once to count the lines that may hold elements, then to feed each line
 * to a `NetlistReader`. The reader checks a line as it comes, and leaves to `Finish` what depends
 * on the whole text, such as undeclared nodes. Settings given outside the netlist are put into a
 * line's words before these are parsed, so they meet the same checks as written ones. The rest
 * evaluates source waveforms over time and parses single settings and values.
 */
#include "simulate/netlist.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory_resource>
#include <numbers>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "element_table.h"
#include "line_reader.h"
#include "netlist_input.h"
#include "pwl_shape.h"
#include "simulate/line_splitter.h"

#include "kit/platform_paths.h"
#include "kit/text.h"

namespace rg::host {
namespace {

// A netlist that asks for more steps than this is a typing error, not a
// simulation anyone waits for.
constexpr double kMaxSteps = 1e7;
// Relative, not in seconds: near t = 0.02 two times count as one when they differ by at most
// 2e-14, while 0 matches nothing but 0 itself.
constexpr double kStepTimeTolerance = 1e-12;

std::string NodeCount(std::size_t count) { return std::to_string(count) + (count == 1 ? " node" : " nodes"); }

// A key that was not written reads as the fallback, so callers need not tell an absent optional
// parameter from one written as 0.
double Get(const std::map<std::string, double>& values, const char* key, double fallback = 0.0) {
  const auto found = values.find(key);
  return found == values.end() ? fallback : found->second;
}

// Leaves `waveform` as it was when the word names no shape.
bool ParseShapeWord(const std::string& word, Waveform& waveform) {
  if (word == "const") {
    waveform = Waveform::kConstant;
  } else if (word == "step") {
    waveform = Waveform::kStep;
  } else if (word == "sine") {
    waveform = Waveform::kSine;
  } else if (word == "pwl") {
    waveform = Waveform::kPwl;
  } else {
    return false;
  }
  return true;
}

// The flag in each rule marks a parameter that must be given; the others may be left out and then
// read as 0 through `Get`.
std::vector<ParameterRule> ShapeParameters(Waveform waveform) {
  switch (waveform) {
    case Waveform::kConstant: return {{"value", true, Limit::kAny}};
    case Waveform::kStep:
      return {{"to", true, Limit::kAny}, {"from", false, Limit::kAny}, {"at", false, Limit::kNotNegative}};
    case Waveform::kSine:
      return {{"amplitude", true, Limit::kAny},
              {"frequency", true, Limit::kNotNegative},
              {"phase", false, Limit::kAny},
              {"offset", false, Limit::kAny}};
    case Waveform::kPwl: break;  // text parameters, which ReadPwlShape reads
  }
  // The empty list for pwl is not used by `ReadSource`, which returns before it would ask for it.
  return {};
}

// Lets the sets of names be searched with a view of a name.
struct NameHash {
  using is_transparent = void;
  // Strings of either allocator and views all arrive here as a view, so equal text hashes alike
  // whatever type holds it; a lookup would miss otherwise.
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
};

// Reads one netlist: `Reserve` first if the size is known, `Line` for each line in order, then
// `Finish` once, since it moves the netlist out. The settings are held by reference and must
// outlive the reader.
class NetlistReader {
 public:
  NetlistReader(const std::string& file, const std::filesystem::path& directory,
                const std::vector<ParameterSetting>& settings)
      : settings_(settings), settingUsed_(settings.size(), false) {
    netlist_.file = file;
    netlist_.directory = directory;
  }

  // Most elements have two nodes.
  void Reserve(std::size_t elements) {
    netlist_.elements.reserve(elements);
    netlist_.terminals.reserve(2 * elements);
  }

  // Must be called for blank and comment lines too, because the count kept here is the line number
  // that messages and the netlist's records show.
  void Line(std::string_view text) {
    ++line_;
    // A byte-order mark some editors put first is no part of the text.
    if (line_ == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    ReadLine(line_, std::string(text));
  }

  // The explicit move is needed: a member is not moved by a plain return, and the whole netlist
  // would be copied.
  Netlist Finish() {
    netlist_.lineCount = line_;
    CheckWhole();
    return std::move(netlist_);
  }

 private:
  void ReadLine(int line, const std::string& content) {
    const LineReader reader(netlist_.file, line);
    const std::vector<Word> words = reader.Split(content);
    if (words.empty()) return;
    const std::string& keyword = words[0].text;
    // Quoting makes a word plain text, so a quoted "node" does not pass for the statement.
    if (words[0].quoted) reader.Fail("a line starts with a statement word, not " + Shown(keyword));
    if (keyword == "node") return ReadNodes(reader, line, words);
    if (keyword == "tran") return ReadTran(reader, line, words);
    const ElementKindRow* kind = FindKind(keyword);
    // Relies on `Fail` not returning, as `kind` is dereferenced right after this block. The
    // message takes the element words from the table, so a new kind shows up in it by itself.
    if (kind == nullptr) {
      std::vector<std::string> statements{"node"};
      for (const std::string_view word : ElementWords()) statements.emplace_back(word);
      statements.emplace_back("tran");
      reader.Fail("unknown statement " + Shown(keyword) + ": a line starts with " + Join(statements, ", ", " or "));
    }
    ReadElement(reader, line, *kind, words);
  }

  void ReadNodes(const LineReader& reader, int line, const std::vector<Word>& words) {
    if (words.size() < 2) reader.Fail("node needs at least one name");
    for (std::size_t i = 1; i < words.size(); ++i) {
      const std::string& name = words[i].text;
      if (name == kReferenceNode) reader.Fail("\"0\" is the reference node; it is not declared");
      reader.CheckLength("", name);
      if (!IsName(name)) reader.Fail(Shown(name) + " is not a name: names hold letters, digits and \"_\"");
      if (name == "time") reader.Fail("\"time\" is the CSV's first column; a node needs another name");
      const auto found = netlist_.nodeLines.find(name);
      if (found != netlist_.nodeLines.end()) {
        reader.Fail("node " + Shown(name) + " is declared twice (first on line " + std::to_string(found->second) + ")");
      }
      // The map answers whether and where a name was declared; the vector keeps the order of
      // declaration, which `CheckWhole` follows when it looks for unused nodes.
      netlist_.nodeLines[name] = line;
      netlist_.nodes.push_back(name);
    }
  }

  // The line's words with the settings for `name` put in: each replaces the
  // word of its key, or follows the last word when the line has none.
  std::vector<Word> WithSettings(const std::string& name, const std::vector<Word>& written) {
    // Works on a copy and takes the settings in their order, so of two settings for one key the
    // later wins: it finds the word the earlier put in and replaces it. `written` must hold at
    // least the statement word.
    std::vector<Word> words = written;
    for (std::size_t s = 0; s < settings_.size(); ++s) {
      const ParameterSetting& setting = settings_[s];
      if (setting.element != name) continue;
      settingUsed_[s] = true;
      Word word{setting.key + "=" + setting.value, false, true};
      const std::string prefix = setting.key + "=";
      // The "=" is part of the prefix, so a setting for J leaves a word such as "J2=5" alone.
      // Quoted words are passed over.
      const auto found = std::find_if(words.begin() + 1, words.end(), [&](const Word& candidate) {
        return !candidate.quoted && candidate.text.compare(0, prefix.size(), prefix) == 0;
      });
      if (found != words.end()) {
        *found = std::move(word);
      } else {
        words.push_back(std::move(word));
      }
    }
    return words;
  }

  // Since the settings go in before the parse, a tran line without stop= is accepted when a
  // setting supplies it, and a step from a setting must be positive like a written one.
  void ReadTran(const LineReader& reader, int line, const std::vector<Word>& written) {
    const std::vector<Word> words = WithSettings("tran", written);
    if (netlist_.tranLine != 0) {
      reader.Fail("a second tran line; the first stands on line " + std::to_string(netlist_.tranLine));
    }
    std::vector<Word> positional;
    const auto values = reader.Parameters("tran", words, 1, positional,
                                          {{"step", true, Limit::kPositive}, {"stop", true, Limit::kPositive}});
    if (!positional.empty()) reader.Fail("tran takes only step= and stop=, not " + Shown(positional.front().text));
    // The step is passed on with its decimal digits and exponent as well as its double; they are
    // taken after `Parameters` has read the words.
    netlist_.step = TimeStep(values.at("step"), reader.LastStep().digits, reader.LastStep().exponent);
    netlist_.stop = values.at("stop");
    if (netlist_.step.seconds() > netlist_.stop) reader.Fail("tran: the step is longer than the whole run (stop)");
    // With stop = 1 a step of 1e-3 asks for 1000 steps and passes; a step of 1e-8 asks for 1e8 and
    // is refused. A step equal to stop is allowed and gives a single step.
    if (netlist_.stop / netlist_.step.seconds() > kMaxSteps) {
      reader.Fail("tran: stop/step asks for more than 10000000 steps");
    }
    netlist_.tranLine = line;
  }

  // Checks the name, then the parameters, then the nodes, and appends the element itself last.
  // Whether a node is declared is left to `CheckWhole`, so node lines may follow the elements that
  // use them.
  void ReadElement(const LineReader& reader, int line, const ElementKindRow& kind, const std::vector<Word>& written) {
    const std::string keyword = kind.word;
    // A second word with "=" is taken for a parameter, which means that the name was left out.
    // This comes before `WithSettings`, which needs the name to pick the settings.
    if (written.size() < 2 || written[1].text.find('=') != std::string::npos) reader.Fail(keyword + " needs a name");
    const std::vector<Word> words = WithSettings(written[1].text, written);
    Element element;
    element.kind = kind.kind;
    element.line = line;
    element.name = words[1].text;
    reader.CheckLength("", element.name);
    if (!IsName(element.name)) {
      reader.Fail(Shown(element.name) + " is not a name: names hold letters, digits and \"_\"");
    }
    const auto found = elementLines_.find(std::string_view(element.name));
    if (found != elementLines_.end()) {
      reader.Fail("an element named " + Shown(element.name) + " already stands on line " +
                  std::to_string(found->second));
    }
    const std::string what = keyword + " " + element.name;
    std::vector<Word> positional;
    Shape shape;
    ModuleLine module;
    switch (kind.form) {
      case LineForm::kValue: {
        std::vector<ParameterRule> rules = {kind.parameter};
        if (kind.start.key != nullptr) rules.push_back(kind.start);
        const std::map<std::string, double> values = reader.Parameters(what, words, 2, positional, rules);
        element.value = values.at(kind.parameter.key);
        // Only a start value that was written gets an entry in `starts`; without one `part` is
        // left alone and `StartOf` returns nothing, which keeps "not given" apart from a start of
        // 0.
        if (kind.start.key != nullptr && values.count(kind.start.key) != 0) {
          element.part = static_cast<std::uint32_t>(netlist_.starts.size());
          netlist_.starts.push_back(values.at(kind.start.key));
        }
        break;
      }
      case LineForm::kSource: positional = ReadSource(reader, what, words, shape); break;
      // The first positional word is the library; once it is erased, what remains are the nodes in
      // terminal order. Their number is not checked here, and the two checks below leave modules
      // out, so a module may have one node on several terminals.
      case LineForm::kModule:
        reader.ModuleParameters(what, words, 2, positional, module.requests);
        if (positional.empty()) reader.Fail(what + " needs a library and the nodes of its terminals");
        module.library = positional.front().text;
        if (module.library.empty()) reader.Fail(what + ": the library path is empty");
        positional.erase(positional.begin());
        break;
    }
    if (kind.form != LineForm::kModule && positional.size() != kind.nodes) {
      reader.Fail(what + " takes " + NodeCount(kind.nodes) + ", got " + std::to_string(positional.size()));
    }
    for (const Word& node : positional) {
      reader.CheckLength(what + ": ", node.text);
      if (node.text != kReferenceNode && !IsName(node.text)) {
        reader.Fail(what + ": " + Shown(node.text) + " is not a node name");
      }
    }
    if (kind.form != LineForm::kModule && positional.size() == 2 && positional[0].text == positional[1].text) {
      reader.Fail(what + " connects node " + Shown(positional[0].text) + " to itself");
    }
    // An element owns a run of `terminals`, so its start must be taken before its nodes are
    // appended. After two elements of two nodes each, the third gets `firstNode` 4 and, with two
    // nodes, owns entries 4 and 5.
    element.firstNode = static_cast<std::uint32_t>(netlist_.terminals.size());
    element.nodeCount = static_cast<std::uint32_t>(positional.size());
    for (Word& node : positional) netlist_.terminals.push_back(std::move(node.text));
    elementLines_.emplace(element.name, line);
    // What `part` indexes depends on the kind's form: `shapes` for a source, `modules` for a
    // module, `starts` for a value element. Each index is the size before the append, hence the
    // position of the new entry.
    if (kind.form == LineForm::kSource) {
      element.part = static_cast<std::uint32_t>(netlist_.shapes.size());
      netlist_.shapes.push_back(std::move(shape));
    } else if (kind.form == LineForm::kModule) {
      element.part = static_cast<std::uint32_t>(netlist_.modules.size());
      netlist_.modules.push_back(std::move(module));
    }
    netlist_.elements.push_back(std::move(element));
  }

  // A source's nodes, then its shape word, which decides the parameters
  // that follow it; returns the nodes.
  std::vector<Word> ReadSource(const LineReader& reader, const std::string& what, const std::vector<Word>& words,
                               Shape& shape) const {
    // Stops at the first unquoted word with "=", so the shape word is at `last - 1`. In a line
    // with name, "a 0 step to=5", words 2 and 3 are the nodes, word 4 is "step" and `last` is 5.
    // That is the one count at which a bad word is reported as an unknown shape; otherwise the
    // message is about the layout.
    std::size_t last = 2;
    while (last < words.size() && (words[last].quoted || words[last].text.find('=') == std::string::npos)) ++last;
    if (last == 2 || !ParseShapeWord(words[last - 1].text, shape.waveform)) {
      if (last == 5)
        reader.Fail(what + ": unknown shape " + Shown(words[last - 1].text) + " (const, step, sine or pwl)");
      reader.Fail(what + " takes 2 nodes and a shape (const, step, sine or pwl)");
    }
    if (shape.waveform == Waveform::kPwl) {
      ReadPwlShape(reader, what, words, last, netlist_.directory, shape);
      // Ends before `last - 1` to leave out the shape word. A wrong number of nodes is not judged
      // here but by the caller's count.
      return {words.begin() + 2, words.begin() + static_cast<std::ptrdiff_t>(last) - 1};
    }
    std::vector<Word> positional;
    const auto values = reader.Parameters(what, words, 2, positional, ShapeParameters(shape.waveform));
    // Drops the shape word, so that nodes alone are returned.
    positional.pop_back();
    // Keys that the shape does not have are absent from `values` and give 0. "step to=5" therefore
    // has `from` and `at` 0, and its value is 5 from time 0 on.
    shape.value = Get(values, "value");
    shape.to = Get(values, "to");
    shape.from = Get(values, "from");
    shape.at = Get(values, "at");
    shape.amplitude = Get(values, "amplitude");
    shape.frequency = Get(values, "frequency");
    shape.phase = Get(values, "phase");
    shape.offset = Get(values, "offset");
    return positional;
  }

  // What can only be judged with the whole file read; a fault of that kind
  // names the last line, where the netlist ends without what it lacks.
  void CheckWhole() {
    // Declared before the set so that it is destroyed after it; the set's memory comes from this
    // pool.
    std::pmr::monotonic_buffer_resource pool;
    std::pmr::unordered_set<std::string_view, NameHash, std::equal_to<>> used(&pool);
    for (const Element& element : netlist_.elements) {
      for (const std::string& node : netlist_.NodesOf(element)) {
        if (node == kReferenceNode) continue;
        const auto declared = netlist_.nodeLines.find(node);
        if (declared == netlist_.nodeLines.end()) {
          throw InputError(netlist_.file, element.line,
                           std::string(KindWord(element.kind)) + " " + element.name + ": node " + Shown(node) +
                               " is not declared (add it to a node line)");
        }
        // Stores a view of the map's own key, which stays put because nothing adds to or removes
        // from `nodeLines` during the check.
        used.insert(declared->first);
      }
    }
    for (const std::string& node : netlist_.nodes) {
      if (used.count(std::string_view(node)) == 0) {
        throw InputError(netlist_.file, netlist_.nodeLines.at(node),
                         "node " + Shown(node) + " is declared but nothing connects to it");
      }
    }
    // Comes before the next two checks, which name the last line; with no line read there is none
    // to name.
    if (line_ == 0) throw InputError(netlist_.file, 0, "is empty: no elements, no tran line");
    if (netlist_.elements.empty()) throw InputError(netlist_.file, line_, "the netlist ends without an element");
    if (netlist_.tranLine == 0) {
      throw InputError(netlist_.file, line_,
                       "no tran line by the end of the netlist gives the time step and the end, e.g. \"tran "
                       "step=1m stop=1\"");
    }
    // Reports the first setting that no line took up. A tran setting cannot end up here, since a
    // missing tran line has already failed above and `ReadTran` marks its settings as used.
    for (std::size_t s = 0; s < settings_.size(); ++s) {
      if (settingUsed_[s]) continue;
      const ParameterSetting& setting = settings_[s];
      throw InputError(kSettingOrigin, 0,
                       setting.element + "." + setting.key + "=" + setting.value + ": " + netlist_.file +
                           " has no element named " + Shown(setting.element));
    }
  }

  Netlist netlist_;
  int line_ = 0;
  // The sets of names a large netlist is checked by hold as many entries as
  // it has elements or nodes; each lives in a pool of its own, whose blocks
  // go back whole when the check is done, not as pieces strewn between the
  // netlist's own.
  std::pmr::monotonic_buffer_resource elementPool_;
  // Must stay declared after `elementPool_`: it is built on the pool's address and has to be
  // destroyed before it. The keys are pmr strings, so their text comes from the pool too.
  std::pmr::unordered_map<std::pmr::string, int, NameHash, std::equal_to<>> elementLines_{&elementPool_};
  const std::vector<ParameterSetting>& settings_;
  // One flag per entry of `settings_`, at the same index; set by `WithSettings`, read by
  // `CheckWhole`.
  std::vector<bool> settingUsed_;
};

// Whether a line may hold an element: a statement that is neither node nor
// tran. An upper bound on the elements, so that they are reserved once.
bool MayHoldElement(std::string_view line) {
  // May count too many but must not be relied on as exact: a quoted keyword or a byte-order mark
  // before "node" counts as an element, which costs a little spare room. A "#" also ends the
  // keyword, so "tran#x" is read as tran.
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos || line[start] == '#') return false;
  const std::size_t end = line.find_first_of(" \t#", start);
  const std::string_view keyword = line.substr(start, end == std::string_view::npos ? end : end - start);
  return keyword != "node" && keyword != "tran";
}

// Parses text given in pieces, counting the lines that may hold an element
// first; pieces held in strings are freed once parsed, so that the text and
// the network it becomes are never both held whole.
template <typename Piece>
Netlist ParsePieces(std::vector<Piece>& pieces, const std::string& file, const std::filesystem::path& directory,
                    const std::vector<ParameterSetting>& settings) {
  std::size_t elements = 0;
  const auto count = [&elements](std::string_view line) {
    if (MayHoldElement(line)) ++elements;
  };
  // Each pass has a splitter of its own, because a line may run across the border between two
  // pieces and the splitter has to carry its beginning over.
  LineSplitter counter;
  for (const Piece& piece : pieces) counter.Feed(piece, count);
  counter.Finish(count);

  NetlistReader reader(file, directory, settings);
  reader.Reserve(elements);
  const auto read = [&reader](std::string_view line) { reader.Line(line); };
  LineSplitter lines;
  for (Piece& piece : pieces) {
    lines.Feed(piece, read);
    // Swapping with an empty temporary releases a string's memory at once, where clear() may keep
    // the capacity. For a view it merely empties the view; the caller's text is untouched.
    Piece().swap(piece);
  }
  lines.Finish(read);
  return reader.Finish();
}

std::string Located(const std::string& file, int line, const std::string& cause) {
  return line > 0 ? file + ":" + std::to_string(line) + ": " + cause : file + ": " + cause;
}

}  // namespace

InputError::InputError(const std::string& file, int line, const std::string& cause)
    : std::runtime_error(Located(file, line, cause)), file_(file), line_(line), cause_(cause) {}

// The form has to be checked as well as `part`, because for sources and modules the same field
// indexes another vector.
std::optional<double> Netlist::StartOf(const Element& element) const {
  if (element.part == kNoPart || KindRow(element.kind).form != LineForm::kValue) return std::nullopt;
  return starts[element.part];
}

// The phase is in radians, as it is added to 2πft: amplitude 2 and frequency 50 with no phase or
// offset give 2 at t = 0.005. For pwl, `pwl` must have been set, since it is dereferenced without
// a check.
double Shape::At(double time) const {
  switch (waveform) {
    case Waveform::kConstant: return value;
    // Parameter text is summed digit by digit, so "20m" may lie an ulp or two
    // above the 20th step of "1m"; a step within a part in 10¹² of a sample
    // time takes effect at that sample.
    case Waveform::kStep: return time > at || SameInstant(time, at) ? to : from;
    case Waveform::kSine: return offset + amplitude * std::sin(2.0 * std::numbers::pi * frequency * time + phase);
    case Waveform::kPwl: return pwl->wave.At(time);
  }
  return 0.0;
}

// Uses the same comparison as `At`, so the sample reported as the jump is one at which `At`
// already returns `to`.
bool Shape::Jumps(double time) const { return waveform == Waveform::kStep && SameInstant(time, at); }

bool SameInstant(double first, double second) {
  return std::abs(first - second) <= kStepTimeTolerance * std::max(std::abs(first), std::abs(second));
}

ParameterSetting ParseParameterSetting(const std::string& text) {
  const std::size_t equals = text.find('=');
  const std::size_t dot = text.find('.');
  ParameterSetting setting;
  // The dot must come before the first "=", so "J1.J=2.5" splits into J1, J and 2.5, while "J=2.5"
  // leaves the fields empty and is refused below. Anything after the first "=" belongs to the
  // value, further "=" included.
  if (equals != std::string::npos && dot < equals) {
    setting.element = text.substr(0, dot);
    setting.key = text.substr(dot + 1, equals - dot - 1);
    setting.value = text.substr(equals + 1);
  }
  if ((setting.element != "tran" && !IsName(setting.element)) || !IsName(setting.key) || setting.value.empty()) {
    throw InputError(kSettingOrigin, 0, Shown(text) + " is not ELEMENT.PARAM=VALUE (e.g. J1.J=250m or tran.stop=2)");
  }
  return setting;
}

std::optional<double> ReadValue(const std::string& text) {
  Decimal decimal;
  if (ReadDecimal(text, decimal) != ValueFault::kNone) return std::nullopt;
  return decimal.value;
}

Netlist ParseNetlist(std::string_view text, const std::string& file, const std::filesystem::path& directory,
                     const std::vector<ParameterSetting>& settings) {
  // A single piece that views the caller's text; `text` must stay alive until this returns.
  std::vector<std::string_view> pieces{text};
  return ParsePieces(pieces, file, directory, settings);
}

Netlist ReadNetlistStream(std::istream& in, const std::string& file, const std::filesystem::path& directory,
                          const std::vector<ParameterSetting>& settings) {
  std::vector<std::string> blocks = ReadNetlistBytes(in, file);
  return ParsePieces(blocks, file, directory, settings);
}

Netlist ReadNetlistFile(const std::filesystem::path& path, const std::vector<ParameterSetting>& settings) {
  const std::string file = Utf8FromPath(path);
  std::vector<std::string> blocks = ReadBoundedFile(path, file, kNetlistBound);
  std::filesystem::path directory = path.parent_path();
  // A bare file name has an empty parent path; "." makes the directory explicit for what is looked
  // up relative to the netlist.
  if (directory.empty()) directory = ".";
  return ParsePieces(blocks, file, directory, settings);
}

}  // namespace rg::host
