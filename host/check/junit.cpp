#include "check/junit.h"

#include <cstdint>
#include <cstdio>

namespace rg::host {
namespace {

// The length of the UTF-8 character at `at`, or 0 for a byte that starts
// none: overlong forms, surrogates and values past U+10FFFF included.
std::size_t CharacterLength(std::string_view text, std::size_t at, std::uint32_t& code) {
  const auto byte = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  if (byte < 0x80) {
    code = byte;
    return 1;
  }
  if (byte >= 0xC2 && byte <= 0xDF) {
    length = 2;
    code = byte & 0x1Fu;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    length = 3;
    code = byte & 0x0Fu;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    length = 4;
    code = byte & 0x07u;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (next & 0x3Fu);
  }
  constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Characters XML 1.0 allows: tab, line feed, carriage return, and from the
// blank on, less the two non-characters at the end of the first plane.
bool XmlAllows(std::uint32_t code) {
  return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code != 0xFFFE && code != 0xFFFF);
}

std::string Escape(std::uint32_t code) {
  switch (code) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    // Kept as they are inside an attribute, where a parser would turn them
    // into blanks.
    case '\n': return "&#10;";
    case '\r': return "&#13;";
    case '\t': return "&#9;";
    default: return {};
  }
}

std::string ByteText(unsigned char byte) {
  char text[8];
  (void)std::snprintf(text, sizeof text, "\\x%02x", byte);  // five characters, always room
  return text;
}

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
  std::string xml;
  for (std::size_t at = 0; at < text.size();) {
    std::uint32_t code = 0;
    const std::size_t length = CharacterLength(text, at, code);
    if (length == 0 || !XmlAllows(code)) {
      xml += ByteText(static_cast<unsigned char>(text[at]));
      ++at;
      continue;
    }
    const std::string escaped = Escape(code);
    if (escaped.empty()) {
      xml.append(text.substr(at, length));
    } else {
      xml += escaped;
    }
    at += length;
  }
  return xml;
}

std::string JunitXml(const CheckReport& report, std::string_view module) {
  std::size_t failures = 0;
  std::size_t skipped = 0;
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
