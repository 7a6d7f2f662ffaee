/*
 * Carries check results between two processes as lines of text: each text becomes one hex field,
 * so a blank or newline inside it cannot pass for a separator. EncodeLine and DecodeLine are a
 * pair and must keep the same field order. ParseRecords splits a received stream at its newlines,
 * decodes simple payloads itself and leaves those of 'L' and 'F' as they came.
 */
#include "wire.h"

#include <sstream>

namespace rg::host {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string HexEncode(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * bytes.size() + 1);
  for (const char c : bytes) {
    // Where char is signed, a byte such as 0xe9 would be negative and the shift would index in
    // front of kDigits. As unsigned it gives "e9".
    const auto byte = static_cast<unsigned char>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  // An empty text still takes a field.
  return hex.empty() ? "-" : hex;
}

std::string HexDecode(const std::string& hex) {
  std::string bytes;
  if (hex == "-") return bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) break;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

std::string EncodeLine(const CheckLine& line) {
  std::string text = std::to_string(static_cast<int>(line.verdict)) + " " + HexEncode(line.name) + " " +
                     HexEncode(line.detail) + " " + HexEncode(line.brief) + " " + std::to_string(line.problems.size());
  for (const Problem& problem : line.problems) {
    text += " " + std::to_string(static_cast<int>(problem.aspect)) + " " + HexEncode(problem.text);
  }
  return text;
}

// On false `line` may already hold some new fields, so use it only after true. The verdict is
// range-checked before its cast, and `count` must be followed by that many pairs of aspect and
// text.
bool DecodeLine(const std::string& text, CheckLine& line) {
  std::istringstream in(text);
  int verdict = 0;
  std::string name;
  std::string detail;
  std::string brief;
  std::size_t count = 0;
  if (!(in >> verdict >> name >> detail >> brief >> count) || verdict < 0 ||
      verdict > static_cast<int>(Verdict::kSkip)) {
    return false;
  }
  line.verdict = static_cast<Verdict>(verdict);
  line.name = HexDecode(name);
  line.detail = HexDecode(detail);
  line.brief = HexDecode(brief);
  line.problems.clear();
  for (std::size_t i = 0; i < count; ++i) {
    int aspect = 0;
    std::string problem;
    if (!(in >> aspect >> problem)) return false;
    line.problems.push_back({static_cast<Aspect>(aspect), HexDecode(problem)});
  }
  return true;
}

namespace {

bool IsHex(const std::string& text) {
  if (text == "-") return true;
  if (text.empty() || text.size() % 2 != 0) return false;
  for (const char c : text) {
    if (HexDigit(c) < 0) return false;
  }
  return true;
}

bool KnownKind(char kind) {
  for (const char known : {'C', 'P', 'L', 'G', 'F', 'X', 'E'}) {
    if (kind == known) return true;
  }
  return false;
}

}  // namespace

ParsedRecords ParseRecords(const std::string& stream) {
  ParsedRecords parsed;
  std::size_t malformed = 0;
  std::size_t start = 0;
  for (std::size_t end = stream.find('\n'); end != std::string::npos; end = stream.find('\n', start)) {
    const std::string record = stream.substr(start, end - start);
    start = end + 1;
    WireRecord one;
    one.kind = record.empty() ? '\0' : record[0];
    // A lone kind letter, or a letter, a blank and at least one more character: "E" and "C 6d" are
    // framed, "E " is not.
    const bool framed = record.size() == 1 || (record.size() > 2 && record[1] == ' ');
    one.payload = record.size() > 2 ? record.substr(2) : std::string();
    // An 'L' payload is several fields with blanks between them, which IsHex would reject as a
    // whole.
    const bool encoded = one.kind == 'L' || one.kind == 'F';
    if (!framed || !KnownKind(one.kind) || (!encoded && !one.payload.empty() && !IsHex(one.payload))) {
      ++malformed;
      continue;
    }
    if (!encoded) one.payload = HexDecode(one.payload);
    parsed.records.push_back(std::move(one));
  }
  std::vector<std::string> faults;
  if (malformed != 0)
    faults.push_back(std::to_string(malformed) + (malformed == 1 ? " line" : " lines") + " that are no record");
  // `start` lies just behind the last newline, so whatever remains never got a newline of its own.
  if (start < stream.size())
    faults.push_back("a last record cut off after " + std::to_string(stream.size() - start) + " bytes");
  for (std::size_t i = 0; i < faults.size(); ++i) parsed.fault += (i == 0 ? "" : " and ") + faults[i];
  return parsed;
}

}  // namespace rg::host
