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

std::vector<WireRecord> ParseRecords(const std::string& stream) {
  std::vector<WireRecord> records;
  std::size_t start = 0;
  for (std::size_t end = stream.find('\n'); end != std::string::npos; end = stream.find('\n', start)) {
    const std::string record = stream.substr(start, end - start);
    start = end + 1;
    if (record.empty()) continue;
    WireRecord parsed;
    parsed.kind = record[0];
    parsed.payload = record.size() > 2 ? record.substr(2) : std::string();
    if (parsed.kind != 'L' && parsed.kind != 'F') parsed.payload = HexDecode(parsed.payload);
    records.push_back(std::move(parsed));
  }
  return records;
}

}  // namespace rg::host
