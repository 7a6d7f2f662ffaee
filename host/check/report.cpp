/*
 * Turns finished check lines into the text of the report and answers questions about it, such as
 * whether it passed and which checks failed. A line's verdict chooses what is printed: the
 * problems for a failure, the brief text for a note when one is given and the report is not
 * verbose, and the detail otherwise. The summary counts the verdicts and then lists what was not
 * checked, first the fixed limits of this host and then what this run had to skip. Some lines are
 * recognised by their wording, so those texts work as keys too.
 */
#include "check/report.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <system_error>

#include "kit/text.h"

namespace rg::host {
namespace {

// Written by NotGroundDetail and looked for by NotCheckedInThisRun. Sharing the constant keeps the
// two in step: a skip worded without it would be listed as something left unchecked.
constexpr std::string_view kNotGround = "not the ground element: ";

}  // namespace

std::string NotGroundDetail(const std::string& why) { return std::string(kNotGround) + why; }

std::string ProblemList(const CheckLine& line) {
  std::vector<std::string> texts;
  texts.reserve(line.problems.size());
  for (const Problem& problem : line.problems) texts.push_back(problem.text);
  return Join(texts, "; ");
}

// There is no default case, so a compiler can warn when a new aspect is missing here. The last
// return covers a value outside the enumeration.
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
    case Aspect::kProcesses: return "processes";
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
  // A value outside the enumeration reads as a failure, so that it can't be mistaken for a pass.
  return "FAIL";
}

bool CheckLine::Has(Aspect aspect) const {
  return std::any_of(problems.begin(), problems.end(),
                     [aspect](const Problem& problem) { return problem.aspect == aspect; });
}

// A report without lines has not passed; none_of alone would be true for it. Notes and skips do
// not stand in the way.
bool CheckReport::passed() const {
  return !lines.empty() &&
         std::none_of(lines.begin(), lines.end(), [](const CheckLine& line) { return line.verdict == Verdict::kFail; });
}

// Gives the first line of that name, or null if there is none. The pointer leads into `lines` and
// is good only as long as that vector is not changed.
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

std::string FormatLine(const CheckLine& line, bool verbose) {
  const bool brief = line.verdict == Verdict::kNote && !verbose && !line.brief.empty();
  // What a check says often holds what the module supplied.
  return std::string(VerdictWord(line.verdict)) + "  " + line.name + ": " +
         Escaped(line.verdict == Verdict::kFail ? ProblemList(line)
                 : brief                        ? line.brief
                                                : line.detail);
}

// Two problems are the same if their texts are, whatever their aspects; the first one stays, and
// the order is kept, so A, B, A becomes A, B. The set holds its own copy of the text, which is why
// the problem can be moved afterwards.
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
      "a touch of a block outside the module's locks: seen only where its lock calls are traced",
      "calls into the module from inside a callback",
      "the model options and capability words of an element other than the ground: reported, not judged",
      "heap use, exceptions, and exported names other than the five entry points",
      "what a module computes beyond the ground element's own equations (simulate a network with a known answer)",
  };
  return properties;
}

std::vector<std::string> NotCheckedInThisRun(const CheckReport& report) {
  std::vector<std::string> items;
  for (const CheckLine& line : report.lines) {
    // The ground's own checks do not apply to another element: nothing was
    // left unchecked there.
    if (line.verdict == Verdict::kSkip && !line.detail.starts_with(kNotGround)) {
      items.push_back("in this run, " + line.name + ": " + line.detail);
    }
    // The check is found by its exact name, so renaming that line means changing it here as well.
    // A NOTE there means that locks were followed by the blocks' counts alone.
    if (line.name == "lock tracing" && line.verdict == Verdict::kNote) {
      items.push_back(
          "in this run, each lock and unlock one by one: the module's lock calls did not reach this "
          "host's wrappers, so locks were checked by the blocks' lock counts alone");
    }
  }
  return items;
}

void WriteSummary(const CheckReport& report, std::ostream& out) {
  std::map<Verdict, std::size_t> counts;
  for (const CheckLine& line : report.lines) ++counts[line.verdict];
  const std::size_t failed = counts[Verdict::kFail];
  // A report without a failed line still sums up as FAIL if the module was never loaded. Verdicts
  // that did not occur are printed as 0, since the map creates a missing count as zero.
  out << "\nsummary: " << (failed == 0 && report.loaded ? "PASS" : "FAIL") << " (" << counts[Verdict::kPass]
      << " passed, " << failed << " failed, " << counts[Verdict::kNote] << " notes, " << counts[Verdict::kSkip]
      << " skipped)";
  if (failed != 0) out << ": " << Join(report.FailedNames(), ", ");
  out << "\n\nNot checked by this host:\n";
  for (const std::string& property : PropertiesNotChecked()) out << "  - " << property << '\n';
  for (const std::string& item : NotCheckedInThisRun(report)) out << "  - " << item << '\n';
  out.flush();
}

}  // namespace rg::host
