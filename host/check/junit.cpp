/*
 * Writes a CheckReport as one JUnit test suite. JunitXml counts the failures and skips, puts the
 * totals in the opening tags and appends a test case for each line in the report's order; text
 * taken from the report or the caller goes through XmlText on its way in.
 */
#include "check/junit.h"

#include "kit/text.h"

namespace rg::host {
namespace {

// Names the aspects in order of first appearance and leaves out repeats. The test for a repeat is
// a substring search, so no aspect's name may be part of another's.
std::string AspectList(const CheckLine& line) {
  std::string aspects;
  for (const Problem& problem : line.problems) {
    if (aspects.find(AspectName(problem.aspect)) == std::string::npos) {
      aspects += (aspects.empty() ? "" : ", ") + std::string(AspectName(problem.aspect));
    }
  }
  return aspects;
}

std::string TestCase(const CheckLine& line) {
  // A line without a group gets the classname check.module, so the part after the dot is not left
  // empty.
  std::string xml = "    <testcase classname=\"check." + XmlText(line.group.empty() ? "module" : line.group) +
                    "\" name=\"" + XmlText(line.name) + "\">";
  switch (line.verdict) {
    case Verdict::kFail:
      xml += "\n      <failure type=\"" + XmlText(AspectList(line)) + "\" message=\"" + XmlText(ProblemList(line)) +
             "\"/>\n    ";
      break;
    case Verdict::kSkip: xml += "\n      <skipped message=\"" + XmlText(line.detail) + "\"/>\n    "; break;
    case Verdict::kNote: xml += "\n      <system-out>NOTE " + XmlText(line.detail) + "</system-out>\n    "; break;
    case Verdict::kPass: xml += "\n      <system-out>" + XmlText(line.detail) + "</system-out>\n    "; break;
  }
  return xml + "</testcase>\n";
}

}  // namespace

std::string XmlText(std::string_view text) {
  // Escaped as the report shows it, the text holds only characters XML 1.0
  // allows; its own specials are then written as entities.
  std::string xml;
  // One pass into a new string, so the ampersand of an entity already written is not escaped a
  // second time.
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

std::string JunitXml(const CheckReport& report, std::string_view module) {
  std::size_t failures = 0;
  std::size_t skipped = 0;
  // The totals are attributes ahead of the cases, so they are counted first. Notes and passes add
  // only to the number of tests.
  for (const CheckLine& line : report.lines) {
    if (line.verdict == Verdict::kFail) ++failures;
    if (line.verdict == Verdict::kSkip) ++skipped;
  }
  const std::string tests = std::to_string(report.lines.size());
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<testsuites name=\"rotational_host check\" tests=\"" + tests + "\" failures=\"" + std::to_string(failures) +
         "\">\n";
  xml += "  <testsuite name=\"" + XmlText(module) + "\" tests=\"" + tests + "\" failures=\"" +
         std::to_string(failures) + "\" errors=\"0\" skipped=\"" + std::to_string(skipped) + "\">\n";
  for (const CheckLine& line : report.lines) xml += TestCase(line);
  return xml + "  </testsuite>\n</testsuites>\n";
}

}  // namespace rg::host
