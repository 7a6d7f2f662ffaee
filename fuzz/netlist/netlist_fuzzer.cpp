// Fuzz target for the netlist reader. Each input is read as a netlist and
// must give either a netlist that keeps the format's promises (every name a
// name of at most kMaxNameBytes, unique, every node declared, the tran line
// within the file) or one InputError; any other exception is a finding. The
// same text with every line end written as LF must give the same outcome,
// and so must the text read from a stream; cut into pieces anywhere, it must
// split into the same lines.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "simulate/line_splitter.h"
#include "simulate/netlist.h"

namespace {

using rg::host::Netlist;

[[noreturn]] void Finding(const char* what, const std::string& detail) {
  std::fprintf(stderr, "netlist reader: %s\n  %s\n", what, detail.c_str());
  std::abort();
}

// The netlist as text a finding can show and outcomes can be compared by.
std::string Describe(const Netlist& netlist) {
  std::ostringstream text;
  text << "nodes";
  for (const std::string& node : netlist.nodes) text << ' ' << node;
  text << "\n";
  for (const rg::host::Element& element : netlist.elements) {
    text << element.line << ": " << rg::host::KindWord(element.kind) << ' ' << element.name;
    for (const std::string& node : netlist.NodesOf(element)) text << ' ' << node;
    const bool module = element.kind == rg::host::ElementKind::kModule;
    text << " value=" << element.value << " library=" << (module ? netlist.ModuleOf(element).library : "") << "\n";
  }
  text << "tran " << netlist.step.seconds() << ' ' << netlist.stop << " on line " << netlist.tranLine << " of "
       << netlist.lineCount;
  return text.str();
}

bool IsName(const std::string& text) {
  if (text.empty() || text.size() > rg::host::kMaxNameBytes) return false;
  for (const char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

void CheckPromises(const Netlist& netlist) {
  const std::string shown = Describe(netlist);
  std::set<std::string> nodes;
  for (const std::string& node : netlist.nodes) {
    if (!IsName(node) || !nodes.insert(node).second) Finding("a node that is no name, or declared twice", shown);
  }
  std::set<std::string> names;
  for (const rg::host::Element& element : netlist.elements) {
    if (!IsName(element.name) || !names.insert(element.name).second) {
      Finding("an element name that is no name, or used twice", shown);
    }
    if (element.line < 1 || element.line > netlist.lineCount) Finding("an element outside the file", shown);
    for (const std::string& node : netlist.NodesOf(element)) {
      if (node != rg::host::kReferenceNode && nodes.count(node) == 0) Finding("an undeclared node", shown);
    }
  }
  if (netlist.elements.empty()) Finding("a netlist without elements", shown);
  if (netlist.tranLine < 1 || netlist.tranLine > netlist.lineCount) Finding("the tran line outside the file", shown);
  if (!(netlist.step.seconds() > 0.0) || !(netlist.stop >= netlist.step.seconds()) || !std::isfinite(netlist.stop)) {
    Finding("a time step or end out of range", shown);
  }
}

// The netlist's description, or "error: " and the message.
std::string Outcome(const std::function<Netlist()>& read, bool check) {
  try {
    const Netlist netlist = read();
    if (check) CheckPromises(netlist);
    return Describe(netlist);
  } catch (const rg::host::InputError& error) {
    return std::string("error: ") + error.what();
  }
}

std::vector<std::string> Lines(const std::vector<std::string_view>& pieces) {
  std::vector<std::string> lines;
  const auto take = [&lines](std::string_view line) { lines.emplace_back(line); };
  rg::host::LineSplitter splitter;
  for (const std::string_view piece : pieces) splitter.Feed(piece, take);
  splitter.Finish(take);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // A pwl source's file= opens whatever it names, a device that never ends
  // among them; the table has a target of its own (pwl_table_fuzzer).
  if (text.find("file=") != std::string::npos) return 0;
  const std::string outcome = Outcome([&] { return rg::host::ParseNetlist(text, "fuzz.net", "."); }, true);

  std::string unified;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      unified += text[i];
    } else if (i + 1 == text.size() || text[i + 1] != '\n') {
      unified += '\n';
    }
  }
  if (Outcome([&] { return rg::host::ParseNetlist(unified, "fuzz.net", "."); }, false) != outcome) {
    Finding("LF line ends read otherwise than CR or CR LF", outcome);
  }
  std::istringstream stream(text);
  if (Outcome([&] { return rg::host::ReadNetlistStream(stream, "fuzz.net", "."); }, false) != outcome) {
    Finding("the text read from a stream reads otherwise", outcome);
  }

  // Pieces of a length the input's first byte chooses, so that every cut,
  // one inside a CR LF among them, is tried.
  const std::size_t length = size == 0 ? 1 : 1 + data[0] % 16;
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0; start < text.size(); start += length) {
    pieces.push_back(std::string_view(text).substr(start, length));
  }
  if (Lines(pieces) != Lines({text})) Finding("lines that depend on where the text is cut", text);
  return 0;
}
