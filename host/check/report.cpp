#include "check/report.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <system_error>

#include "kit/platform_paths.h"
#include "kit/text.h"

namespace rg::host {
namespace {

// Text for an XML attribute or element: escaped as the report shows it, so
// that it holds no character XML 1.0 has no place for, then with XML's own
// specials written as entities.
std::string XmlText(std::string_view text) {
  std::string xml;
  for (const char c : Escaped(text)) {
    switch (c) {
      case '&': xml += "&amp;"; break;
      case '<': xml += "&lt;"; break;
      case '>': xml += "&gt;"; break;
      case '"': xml += "&quot;"; break;
      case '\'': xml += "&apos;"; break;
      default: xml += c;
    }
  }
  return xml;
}

std::string ProblemList(const CheckLine& line) {
  std::string text;
  for (std::size_t i = 0; i < line.problems.size(); ++i) text += (i == 0 ? "" : "; ") + line.problems[i].text;
  return text;
}

}  // namespace

const char* AspectName(Aspect aspect) {
  switch (aspect) {
    case Aspect::kLoad: return "load";
    case Aspect::kEntryPoints: return "entry points";
    case Aspect::kValue: return "value";
    case Aspect::kResult: return "result";
    case Aspect::kWrites: return "writes";
    case Aspect::kUnwritten: return "unwritten";
    case Aspect::kLocks: return "locks";
    case Aspect::kMessages: return "messages";
    case Aspect::kRequest: return "request";
    case Aspect::kEntries: return "entries";
    case Aspect::kDeclarations: return "declarations";
    case Aspect::kReads: return "reads";
    case Aspect::kCrash: return "crash";
    case Aspect::kHang: return "hang";
    case Aspect::kInstances: return "instances";
    case Aspect::kHost: return "host";
  }
  return "unknown";
}

const char* VerdictWord(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPass: return "PASS";
    case Verdict::kFail: return "FAIL";
    case Verdict::kNote: return "NOTE";
    case Verdict::kSkip: return "SKIP";
  }
  return "FAIL";
}

bool CheckLine::Has(Aspect aspect) const {
  return std::any_of(problems.begin(), problems.end(),
                     [aspect](const Problem& problem) { return problem.aspect == aspect; });
}

bool CheckReport::passed() const {
  return !lines.empty() &&
         std::none_of(lines.begin(), lines.end(), [](const CheckLine& line) { return line.verdict == Verdict::kFail; });
}

const CheckLine* CheckReport::Find(std::string_view name) const {
  for (const CheckLine& line : lines) {
    if (line.name == name) return &line;
  }
  return nullptr;
}

std::vector<std::string> CheckReport::FailedNames() const {
  std::vector<std::string> names;
  for (const CheckLine& line : lines) {
    if (line.verdict == Verdict::kFail) names.push_back(line.name);
  }
  return names;
}

std::vector<std::string> CheckReport::NoteNames() const {
  std::vector<std::string> names;
  for (const CheckLine& line : lines) {
    if (line.verdict == Verdict::kNote) names.push_back(line.name);
  }
  return names;
}

std::string FormatLine(const CheckLine& line) {
  // What a check says often holds what the module supplied.
  return std::string(VerdictWord(line.verdict)) + "  " + line.name + ": " +
         Escaped(line.verdict == Verdict::kFail ? ProblemList(line) : line.detail);
}

void Deduplicate(std::vector<Problem>& problems) {
  std::set<std::string> seen;
  std::vector<Problem> unique;
  for (Problem& problem : problems) {
    if (seen.insert(problem.text).second) unique.push_back(std::move(problem));
  }
  problems = std::move(unique);
}

const std::vector<std::string>& PropertiesNotChecked() {
  static const std::vector<std::string> properties = {
      "reads inside the blocks: only a read past the end of the InstanceBlock or of a name is seen",
      "reads and writes through a pointer kept past a call, unless they later land in guard bytes",
      "calls into the module from inside a callback",
      "the meaning of the model-options value and of the capability words: reported, not judged",
      "heap use, exceptions, and exported names other than the five entry points",
      "what a module computes beyond the ground element's own equations (simulate a network with a known answer)",
      "what the module does with a callback UDMInit never supplied: this host always calls UDMInit first",
  };
  return properties;
}

void WriteSummary(const CheckReport& report, std::ostream& out) {
  std::map<Verdict, std::size_t> counts;
  for (const CheckLine& line : report.lines) ++counts[line.verdict];
  const std::size_t failed = counts[Verdict::kFail];
  out << "\nsummary: " << (failed == 0 && report.loaded ? "PASS" : "FAIL") << " (" << counts[Verdict::kPass]
      << " passed, " << failed << " failed, " << counts[Verdict::kNote] << " notes, " << counts[Verdict::kSkip]
      << " skipped)";
  if (failed != 0) {
    out << ": ";
    const std::vector<std::string> names = report.FailedNames();
    for (std::size_t i = 0; i < names.size(); ++i) out << (i == 0 ? "" : ", ") << names[i];
  }
  out << "\n\nNot checked by this host:\n";
  for (const std::string& property : PropertiesNotChecked()) out << "  - " << property << '\n';
  out.flush();
}

std::string WriteJunit(const CheckReport& report, const std::string& module, const std::filesystem::path& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return Utf8FromPath(path) + " is a directory";
  std::size_t failures = 0;
  std::size_t skipped = 0;
  for (const CheckLine& line : report.lines) {
    if (line.verdict == Verdict::kFail) ++failures;
    if (line.verdict == Verdict::kSkip) ++skipped;
  }
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<testsuites name=\"rotational_host check\" tests=\"" + std::to_string(report.lines.size()) +
         "\" failures=\"" + std::to_string(failures) + "\">\n";
  xml += "  <testsuite name=\"" + XmlText(module) + "\" tests=\"" + std::to_string(report.lines.size()) +
         "\" failures=\"" + std::to_string(failures) + "\" errors=\"0\" skipped=\"" + std::to_string(skipped) + "\">\n";
  for (const CheckLine& line : report.lines) {
    xml += "    <testcase classname=\"check." + XmlText(line.group.empty() ? "module" : line.group) + "\" name=\"" +
           XmlText(line.name) + "\">";
    switch (line.verdict) {
      case Verdict::kFail: {
        std::string aspects;
        for (const Problem& problem : line.problems) {
          if (aspects.find(AspectName(problem.aspect)) == std::string::npos) {
            aspects += (aspects.empty() ? "" : ", ") + std::string(AspectName(problem.aspect));
          }
        }
        xml += "\n      <failure type=\"" + XmlText(aspects) + "\" message=\"" + XmlText(ProblemList(line)) +
               "\"/>\n    ";
        break;
      }
      case Verdict::kSkip: xml += "\n      <skipped message=\"" + XmlText(line.detail) + "\"/>\n    "; break;
      case Verdict::kNote: xml += "\n      <system-out>NOTE " + XmlText(line.detail) + "</system-out>\n    "; break;
      case Verdict::kPass: xml += "\n      <system-out>" + XmlText(line.detail) + "</system-out>\n    "; break;
    }
    xml += "</testcase>\n";
  }
  xml += "  </testsuite>\n</testsuites>\n";

  // The file appears whole or not at all; what was there stays on failure.
  std::filesystem::path temporary = path;
  temporary += ".partial";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << xml;
    file.close();
    if (!file) {
      std::filesystem::remove(temporary, error);
      return Utf8FromPath(path) + " cannot be written";
    }
  }
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return Utf8FromPath(path) + " cannot be written: " + error.message();
  }
  return {};
}

}  // namespace rg::host
