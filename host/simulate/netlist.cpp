#include "simulate/netlist.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <numbers>
#include <set>
#include <system_error>

#include "netlist_input.h"
#include "simulate/line_splitter.h"

#include "kit/platform_paths.h"
#include "kit/text.h"

namespace rg::host {
namespace {

// A netlist that asks for more steps than this is a typing error, not a
// simulation anyone waits for.
constexpr double kMaxSteps = 1e7;
constexpr double kStepTimeTolerance = 1e-12;

struct Word {
  std::string text;
  bool quoted = false;
  bool fromSetting = false;  // put there by a ParameterSetting, not written in the netlist
};

// The longest part of a word a message shows.
constexpr std::size_t kShownBytes = 64;

// A word of the netlist as a message shows it: quoted, and a long one cut
// with "..." after its quote, as a module's long text is.
std::string Shown(std::string_view text) {
  if (text.size() <= kShownBytes) return Quote(text);
  return Quote(text.substr(0, kShownBytes)) + "...";
}

// A message from its pieces, built in one string.
std::string Message(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (const std::string_view piece : pieces) text += piece;
  return text;
}

bool IsName(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '_') return false;
  }
  return true;
}

// A value's decimal text read exactly: digits·10^exponent, and the double
// nearest to it.
struct Decimal {
  double value = 0.0;
  long long digits = 0;  // 0 when they do not fit in 18 digits
  int exponent = 0;
};

// The engineering suffixes, as powers of ten; M is milli, as in parameter
// text everywhere in this system, and there is no mega.
int SuffixExponent(char c) {
  switch (c) {
    case 'k':
    case 'K': return 3;
    case 'm':
    case 'M': return -3;
    case 'u':
    case 'U': return -6;
    case 'n':
    case 'N': return -9;
    case 'p':
    case 'P': return -12;
    default: return 0;
  }
}

// Exponents beyond this are out of range whatever the digits.
constexpr long kExponentLimit = 100000;

enum class ValueFault { kNone, kNotANumber, kComma, kTooLarge, kTooSmall };

// [sign] digits [. digits] [e [sign] digits] [suffix], with digits on at
// least one side of the point.
ValueFault ReadDecimal(const std::string& text, Decimal& decimal) {
  if (text.find(',') != std::string::npos) return ValueFault::kComma;
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string digits;
  long exponent = 0;
  bool any = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, any = true) digits += text[i];
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, any = true) {
      digits += text[i];
      --exponent;
    }
  }
  if (!any) return ValueFault::kNotANumber;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    long written = 0;
    bool exponentDigits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, exponentDigits = true) {
      written = std::min(written * 10 + (text[i] - '0'), kExponentLimit * 10);
    }
    if (!exponentDigits) return ValueFault::kNotANumber;
    exponent += negativeExponent ? -written : written;
  }
  if (i < text.size() && SuffixExponent(text[i]) != 0) exponent += SuffixExponent(text[i++]);
  if (i != text.size()) return ValueFault::kNotANumber;

  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) {
    decimal = {negative ? -0.0 : 0.0, 0, 0};
    return ValueFault::kNone;
  }
  digits.erase(0, first);
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  const long magnitude = exponent + static_cast<long>(digits.size());  // value ≈ 10^magnitude
  if (magnitude > kExponentLimit) return ValueFault::kTooLarge;
  if (magnitude < -kExponentLimit) return ValueFault::kTooSmall;
  const std::string rebuilt = (negative ? "-" : "") + digits + "e" + std::to_string(exponent);
  double value = 0.0;
  const auto [end, error] = std::from_chars(rebuilt.data(), rebuilt.data() + rebuilt.size(), value);
  if (error == std::errc::result_out_of_range || !std::isfinite(value)) {
    return magnitude > 0 ? ValueFault::kTooLarge : ValueFault::kTooSmall;
  }
  if (error != std::errc() || end != rebuilt.data() + rebuilt.size()) return ValueFault::kNotANumber;
  // Below the normal range a double holds fewer digits than written.
  if (std::abs(value) < std::numeric_limits<double>::min()) return ValueFault::kTooSmall;
  decimal.value = value;
  decimal.digits = 0;
  decimal.exponent = static_cast<int>(exponent);
  if (digits.size() <= 18) decimal.digits = std::stoll(digits) * (negative ? -1 : 1);
  return ValueFault::kNone;
}

// What one parameter may hold.
enum class Limit { kAny, kPositive, kNotNegative };

struct ParameterRule {
  const char* key;
  bool required;
  Limit limit;
};

class LineReader {
 public:
  LineReader(const std::string& file, int line) : file_(file), line_(line) {}

  [[noreturn]] void Fail(const std::string& cause) const { throw InputError(file_, line_, cause); }

  // A name becomes a column head and a part of messages, so it is short;
  // `owner` starts the message ("damper D1: ") where the name is not the
  // line's own.
  void CheckLength(const std::string& owner, const std::string& name) const {
    if (name.size() <= kMaxNameBytes) return;
    Fail(owner + Shown(name) + " is " + std::to_string(name.size()) + " bytes long; a name holds at most " +
         std::to_string(kMaxNameBytes));
  }

  std::vector<Word> Split(const std::string& text) const {
    std::vector<Word> words;
    std::size_t i = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == ' ' || c == '\t') {
        ++i;
        continue;
      }
      if (c == '#') break;
      Word word;
      if (c == '"') {
        const std::size_t end = text.find('"', i + 1);
        if (end == std::string::npos) Fail("a quoted word has no closing quote");
        word.text = text.substr(i + 1, end - i - 1);
        word.quoted = true;
        i = end + 1;
      } else {
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '#') {
          // A value may stand between quotes after its key (request1="a b"),
          // the quotes not part of it.
          if (text[i] == '"') {
            const std::size_t end = text.find('"', i + 1);
            if (end == std::string::npos) Fail("a quoted value has no closing quote");
            word.text += text.substr(i + 1, end - i - 1);
            i = end + 1;
            continue;
          }
          word.text += text[i++];
        }
      }
      words.push_back(std::move(word));
    }
    return words;
  }

  // Reads the value text as the exact decimal it writes.
  Decimal Value(const std::string& what, const std::string& key, const std::string& text) const {
    if (text.empty()) Fail(what + ": parameter " + key + " has no value");
    Decimal decimal;
    const std::string quoted = Quote(std::string_view(text).substr(0, kShownBytes));
    const std::string shown = key + "=" + quoted.substr(1, quoted.size() - 2) +
                              (text.size() > kShownBytes ? "..." : "");
    switch (ReadDecimal(text, decimal)) {
      case ValueFault::kNone: return decimal;
      case ValueFault::kNotANumber: Fail(what + ": " + shown + " is not a number");
      case ValueFault::kComma:
        Fail(what + ": " + shown +
             " holds a comma, which is neither a decimal point nor a thousands separator "
             "here (write 1.5 or 1500)");
      case ValueFault::kTooLarge: Fail(what + ": " + shown + " is out of range: the largest value is about 1.8e308");
      case ValueFault::kTooSmall:
        Fail(what + ": " + shown + " is out of range: the smallest value besides 0 is about 2.2e-308");
    }
    Fail(what + ": " + shown + " is not a number");
  }

  // A module's words after its name: positional words (the library and the
  // nodes), then the texts that its requests 1-3 answer, request1=TEXT.
  void ModuleParameters(const std::string& owner, const std::vector<Word>& words, std::size_t first,
                        std::vector<Word>& positional, std::array<std::optional<std::string>, 3>& requests) const {
    static constexpr const char* kKeys[] = {"request1", "request2", "request3"};
    bool inParameters = false;
    for (std::size_t i = first; i < words.size(); ++i) {
      const Word& word = words[i];
      const std::size_t equals = word.quoted ? std::string::npos : word.text.find('=');
      if (equals == std::string::npos) {
        if (inParameters) Fail(Message({owner, ": ", Quote(word.text), " follows the parameters; nodes come first"}));
        positional.push_back(word);
        continue;
      }
      inParameters = true;
      const std::string key = word.text.substr(0, equals);
      const std::string what = word.fromSetting ? owner + " (" + kSettingOrigin + ")" : owner;
      const auto found = std::find(std::begin(kKeys), std::end(kKeys), key);
      if (found == std::end(kKeys)) {
        Fail(Message({what, " has no parameter ", Quote(key), " (it takes request1, request2 or request3)"}));
      }
      std::optional<std::string>& text = requests[static_cast<std::size_t>(found - std::begin(kKeys))];
      if (text) Fail(Message({what, ": parameter ", key, " given twice"}));
      text = word.text.substr(equals + 1);
    }
  }

  // Splits the words after the name into positional words and parameters,
  // and reads the parameters against `rules`.
  std::map<std::string, double> Parameters(const std::string& owner, const std::vector<Word>& words, std::size_t first,
                                           std::vector<Word>& positional,
                                           const std::vector<ParameterRule>& rules) const {
    std::map<std::string, double> values;
    bool inParameters = false;
    for (std::size_t i = first; i < words.size(); ++i) {
      const Word& word = words[i];
      const std::size_t equals = word.quoted ? std::string::npos : word.text.find('=');
      if (equals == std::string::npos) {
        if (inParameters) Fail(Message({owner, ": ", Shown(word.text), " follows the parameters; nodes come first"}));
        positional.push_back(word);
        continue;
      }
      inParameters = true;
      const std::string key = word.text.substr(0, equals);
      if (key.empty()) Fail(Message({owner, ": ", Shown(word.text), " is not key=value"}));
      // A value from the command line is named as such, since the line shows another.
      const std::string what = word.fromSetting ? owner + " (" + kSettingOrigin + ")" : owner;
      const ParameterRule* rule = nullptr;
      for (const ParameterRule& candidate : rules) {
        if (key == candidate.key) rule = &candidate;
      }
      if (rule == nullptr) {
        std::string cause = Message({what, " has no parameter ", Shown(key)});
        if (!rules.empty()) {
          std::vector<std::string> keys;
          keys.reserve(rules.size());
          for (const ParameterRule& candidate : rules) keys.push_back(candidate.key);
          cause += " (it takes " + Join(keys, ", ", " or ") + ")";
        }
        Fail(cause);
      }
      if (values.count(key) != 0) Fail(Message({what, ": parameter ", key, " given twice"}));
      const std::string text = word.text.substr(equals + 1);
      const Decimal decimal = Value(what, key, text);
      const double value = decimal.value;
      if (key == "step") stepDecimal_ = decimal;
      if (rule->limit == Limit::kPositive && !(value > 0.0)) {
        Fail(Message({what, ": ", key, " must be greater than 0, not ", text}));
      }
      if (rule->limit == Limit::kNotNegative && value < 0.0) {
        Fail(Message({what, ": ", key, " must not be negative, not ", text}));
      }
      values[key] = value;
    }
    for (const ParameterRule& rule : rules) {
      if (rule.required && values.count(rule.key) == 0) Fail(Message({owner, " needs the parameter ", rule.key}));
    }
    return values;
  }

  // The latest step= read, for the sample times.
  const Decimal& LastStep() const { return stepDecimal_; }

 private:
  const std::string& file_;
  int line_;
  mutable Decimal stepDecimal_;
};

std::string NodeCount(std::size_t count) { return std::to_string(count) + (count == 1 ? " node" : " nodes"); }

double Get(const std::map<std::string, double>& values, const char* key, double fallback = 0.0) {
  const auto found = values.find(key);
  return found == values.end() ? fallback : found->second;
}

bool ParseShapeWord(const std::string& word, Waveform& waveform) {
  if (word == "const") {
    waveform = Waveform::kConstant;
  } else if (word == "step") {
    waveform = Waveform::kStep;
  } else if (word == "sine") {
    waveform = Waveform::kSine;
  } else {
    return false;
  }
  return true;
}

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
  }
  return {};
}

class NetlistReader {
 public:
  NetlistReader(const std::string& file, const std::filesystem::path& directory,
                const std::vector<ParameterSetting>& settings)
      : settings_(settings), settingUsed_(settings.size(), false) {
    netlist_.file = file;
    netlist_.directory = directory;
  }

  void Reserve(std::size_t elements) { netlist_.elements.reserve(elements); }

  void Line(std::string_view text) {
    ++line_;
    // A byte-order mark some editors put first is no part of the text.
    if (line_ == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    ReadLine(line_, std::string(text));
  }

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
    if (words[0].quoted) reader.Fail("a line starts with a statement word, not " + Shown(keyword));
    if (keyword == "node") return ReadNodes(reader, line, words);
    if (keyword == "tran") return ReadTran(reader, line, words);
    ElementKind kind;
    if (keyword == "inertia") {
      kind = ElementKind::kInertia;
    } else if (keyword == "damper") {
      kind = ElementKind::kDamper;
    } else if (keyword == "spring") {
      kind = ElementKind::kSpring;
    } else if (keyword == "torque") {
      kind = ElementKind::kTorqueSource;
    } else if (keyword == "velocity") {
      kind = ElementKind::kVelocitySource;
    } else if (keyword == "module") {
      kind = ElementKind::kModule;
    } else {
      reader.Fail("unknown statement " + Shown(keyword) +
                  ": a line starts with node, inertia, damper, spring, torque, velocity, module or tran");
    }
    ReadElement(reader, line, kind, words);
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
      netlist_.nodeLines[name] = line;
      netlist_.nodes.push_back(name);
    }
  }

  // The line's words with the settings for `name` put in: each replaces the
  // word of its key, or follows the last word when the line has none.
  std::vector<Word> WithSettings(const std::string& name, const std::vector<Word>& written) {
    std::vector<Word> words = written;
    for (std::size_t s = 0; s < settings_.size(); ++s) {
      const ParameterSetting& setting = settings_[s];
      if (setting.element != name) continue;
      settingUsed_[s] = true;
      Word word{setting.key + "=" + setting.value, false, true};
      const std::string prefix = setting.key + "=";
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

  void ReadTran(const LineReader& reader, int line, const std::vector<Word>& written) {
    const std::vector<Word> words = WithSettings("tran", written);
    if (netlist_.tranLine != 0) {
      reader.Fail("a second tran line; the first stands on line " + std::to_string(netlist_.tranLine));
    }
    std::vector<Word> positional;
    const auto values = reader.Parameters("tran", words, 1, positional,
                                          {{"step", true, Limit::kPositive}, {"stop", true, Limit::kPositive}});
    if (!positional.empty()) reader.Fail("tran takes only step= and stop=, not " + Shown(positional.front().text));
    netlist_.step = values.at("step");
    netlist_.stepDigits = reader.LastStep().digits;
    netlist_.stepExponent = reader.LastStep().exponent;
    netlist_.stop = values.at("stop");
    if (netlist_.step > netlist_.stop) reader.Fail("tran: the step is longer than the whole run (stop)");
    if (netlist_.stop / netlist_.step > kMaxSteps) {
      reader.Fail("tran: stop/step asks for more than 10000000 steps");
    }
    netlist_.tranLine = line;
  }

  void ReadElement(const LineReader& reader, int line, ElementKind kind, const std::vector<Word>& written) {
    const std::string keyword = KindWord(kind);
    if (written.size() < 2 || written[1].text.find('=') != std::string::npos) reader.Fail(keyword + " needs a name");
    const std::vector<Word> words = WithSettings(written[1].text, written);
    Element element;
    element.kind = kind;
    element.line = line;
    element.name = words[1].text;
    reader.CheckLength("", element.name);
    if (!IsName(element.name)) {
      reader.Fail(Shown(element.name) + " is not a name: names hold letters, digits and \"_\"");
    }
    const auto found = elementLines_.find(element.name);
    if (found != elementLines_.end()) {
      reader.Fail("an element named " + Shown(element.name) + " already stands on line " +
                  std::to_string(found->second));
    }
    const std::string what = keyword + " " + element.name;

    // The shape word of a source stands after its two nodes; it decides the
    // parameters, so it is found before they are read.
    std::vector<ParameterRule> rules;
    std::size_t expectedNodes = 0;
    switch (kind) {
      case ElementKind::kInertia:
        rules = {{"J", true, Limit::kPositive}};
        expectedNodes = 1;
        break;
      case ElementKind::kDamper:
        rules = {{"d", true, Limit::kNotNegative}};
        expectedNodes = 2;
        break;
      case ElementKind::kSpring:
        rules = {{"k", true, Limit::kNotNegative}};
        expectedNodes = 2;
        break;
      case ElementKind::kTorqueSource:
      case ElementKind::kVelocitySource: {
        expectedNodes = 2;
        std::size_t last = 2;
        while (last < words.size() && (words[last].quoted || words[last].text.find('=') == std::string::npos)) ++last;
        if (last == 2 || !ParseShapeWord(words[last - 1].text, element.shape.waveform)) {
          if (last == 5) {
            reader.Fail(what + ": unknown shape " + Shown(words[last - 1].text) + " (const, step or sine)");
          }
          reader.Fail(what + " takes 2 nodes and a shape (const, step or sine)");
        }
        rules = ShapeParameters(element.shape.waveform);
        break;
      }
      case ElementKind::kModule: break;
    }

    std::vector<Word> positional;
    std::map<std::string, double> values;
    if (kind == ElementKind::kModule) {
      reader.ModuleParameters(what, words, 2, positional, element.requests);
    } else {
      values = reader.Parameters(what, words, 2, positional, rules);
    }
    if (kind == ElementKind::kTorqueSource || kind == ElementKind::kVelocitySource) positional.pop_back();
    if (kind == ElementKind::kModule) {
      if (positional.empty()) reader.Fail(what + " needs a library and the nodes of its terminals");
      element.library = positional.front().text;
      if (element.library.empty()) reader.Fail(what + ": the library path is empty");
      positional.erase(positional.begin());
    } else if (positional.size() != expectedNodes) {
      reader.Fail(what + " takes " + NodeCount(expectedNodes) + ", got " + std::to_string(positional.size()));
    }
    for (const Word& node : positional) {
      reader.CheckLength(what + ": ", node.text);
      if (node.text != kReferenceNode && !IsName(node.text)) {
        reader.Fail(what + ": " + Shown(node.text) + " is not a node name");
      }
      element.nodes.push_back(node.text);
    }
    if (kind != ElementKind::kModule && element.nodes.size() == 2 && element.nodes[0] == element.nodes[1]) {
      reader.Fail(what + " connects node " + Shown(element.nodes[0]) + " to itself");
    }

    switch (kind) {
      case ElementKind::kInertia: element.value = values.at("J"); break;
      case ElementKind::kDamper: element.value = values.at("d"); break;
      case ElementKind::kSpring: element.value = values.at("k"); break;
      case ElementKind::kTorqueSource:
      case ElementKind::kVelocitySource:
        element.shape.value = Get(values, "value");
        element.shape.to = Get(values, "to");
        element.shape.from = Get(values, "from");
        element.shape.at = Get(values, "at");
        element.shape.amplitude = Get(values, "amplitude");
        element.shape.frequency = Get(values, "frequency");
        element.shape.phase = Get(values, "phase");
        element.shape.offset = Get(values, "offset");
        break;
      case ElementKind::kModule: break;
    }
    elementLines_[element.name] = line;
    netlist_.elements.push_back(std::move(element));
  }

  // What can only be judged with the whole file read; a fault of that kind
  // names the last line, where the netlist ends without what it lacks.
  void CheckWhole() {
    std::set<std::string> used;
    for (const Element& element : netlist_.elements) {
      for (const std::string& node : element.nodes) {
        if (node == kReferenceNode) continue;
        if (netlist_.nodeLines.count(node) == 0) {
          throw InputError(netlist_.file, element.line,
                           std::string(KindWord(element.kind)) + " " + element.name + ": node " + Shown(node) +
                               " is not declared (add it to a node line)");
        }
        used.insert(node);
      }
    }
    for (const std::string& node : netlist_.nodes) {
      if (used.count(node) == 0) {
        throw InputError(netlist_.file, netlist_.nodeLines.at(node),
                         "node " + Shown(node) + " is declared but nothing connects to it");
      }
    }
    if (line_ == 0) throw InputError(netlist_.file, 0, "is empty: no elements, no tran line");
    if (netlist_.elements.empty()) throw InputError(netlist_.file, line_, "the netlist ends without an element");
    if (netlist_.tranLine == 0) {
      throw InputError(netlist_.file, line_,
                       "no tran line by the end of the netlist gives the time step and the end, e.g. \"tran "
                       "step=1m stop=1\"");
    }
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
  std::map<std::string, int> elementLines_;
  const std::vector<ParameterSetting>& settings_;
  std::vector<bool> settingUsed_;
};

// Whether a line may hold an element: a statement that is neither node nor
// tran. An upper bound on the elements, so that they are reserved once.
bool MayHoldElement(std::string_view line) {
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
  LineSplitter counter;
  for (const Piece& piece : pieces) counter.Feed(piece, count);
  counter.Finish(count);

  NetlistReader reader(file, directory, settings);
  reader.Reserve(elements);
  const auto read = [&reader](std::string_view line) { reader.Line(line); };
  LineSplitter lines;
  for (Piece& piece : pieces) {
    lines.Feed(piece, read);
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

double Shape::At(double time) const {
  switch (waveform) {
    case Waveform::kConstant: return value;
    // Parameter text is summed digit by digit, so "20m" may lie an ulp or two
    // above the 20th step of "1m"; a step within a part in 10¹² of a sample
    // time takes effect at that sample.
    case Waveform::kStep: return time > at || SameInstant(time, at) ? to : from;
    case Waveform::kSine: return offset + amplitude * std::sin(2.0 * std::numbers::pi * frequency * time + phase);
  }
  return 0.0;
}

bool Shape::Jumps(double time) const { return waveform == Waveform::kStep && SameInstant(time, at); }

bool SameInstant(double first, double second) {
  return std::abs(first - second) <= kStepTimeTolerance * std::max(std::abs(first), std::abs(second));
}

const char* KindWord(ElementKind kind) {
  switch (kind) {
    case ElementKind::kInertia: return "inertia";
    case ElementKind::kDamper: return "damper";
    case ElementKind::kSpring: return "spring";
    case ElementKind::kTorqueSource: return "torque";
    case ElementKind::kVelocitySource: return "velocity";
    case ElementKind::kModule: return "module";
  }
  return "element";
}

ParameterSetting ParseParameterSetting(const std::string& text) {
  const std::size_t equals = text.find('=');
  const std::size_t dot = text.find('.');
  ParameterSetting setting;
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
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (std::filesystem::is_directory(status)) throw InputError(file, 0, "is a directory, not a netlist");
  // A file's size is known before it is read; a device's or a pipe's only
  // as it is read, which ReadNetlistBytes bounds.
  if (std::filesystem::is_regular_file(status) && std::filesystem::file_size(path, error) > kMaxNetlistBytes &&
      !error) {
    throw InputError(file, 0, TooLargeForANetlist());
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError(file, 0, "cannot be read (does it exist?)");
  std::filesystem::path directory = path.parent_path();
  if (directory.empty()) directory = ".";
  return ReadNetlistStream(in, file, directory, settings);
}

}  // namespace rg::host
