/*
 * Keeps a run from overwriting what it reads. RunInputs lists the files behind a netlist with a
 * description of each, and RefuseInputAsOutput compares an output with that list and throws
 * OutputError at the first match.
 */
#include "simulate/run_inputs.h"

#include <algorithm>
#include <system_error>

#include "element_table.h"
#include "kit/output_file.h"
#include "kit/platform_paths.h"
#include "library_search.h"

namespace rg::host {

std::vector<RunInput> RunInputs(const Netlist& netlist, const std::string& netlistPath) {
  std::vector<RunInput> inputs;
  // A netlist read from a standard stream has no file to protect.
  if (!IsStandardStream(netlistPath)) inputs.push_back({PathFromUtf8(netlistPath), "the netlist " + netlistPath});
  for (const Element& element : netlist.elements) {
    // Only sources are asked for their shape. One with points= has corners but an empty file, and
    // adds nothing.
    const Shape* shape = KindRow(element.kind).form == LineForm::kSource ? &netlist.ShapeOf(element) : nullptr;
    if (shape != nullptr && shape->pwl && !shape->pwl->file.empty()) {
      const std::filesystem::path& table = shape->pwl->file;
      inputs.push_back({table, std::string("the pwl file of ") + KindWord(element.kind) + " " + element.name + ", " +
                                   Utf8FromPath(table)});
    }
    if (element.kind != ElementKind::kModule) continue;
    // Found by a search from the netlist and the element, so the path listed is the one the search
    // gives, not the text of the line.
    const std::filesystem::path library = FindModuleLibrary(netlist, element);
    inputs.push_back({library, "the library of module " + element.name + ", " + Utf8FromPath(library)});
  }
  return inputs;
}

void RefuseInputAsOutput(const std::string& output, const std::string& role, const std::string& result,
                         const std::vector<RunInput>& inputs) {
  // An output that does not exist yet is no input; neither is one the file
  // system cannot compare.
  const auto same = [&output](const RunInput& input) {
    std::error_code error;
    // Compares the files themselves, not the spelling of their paths, so "a.csv" and "./a.csv"
    // match, as does a link to the file. With an error code given, a failed comparison is reported
    // there instead of thrown.
    return std::filesystem::equivalent(PathFromUtf8(output), input.path, error) && !error;
  };
  const auto found = std::find_if(inputs.begin(), inputs.end(), same);
  if (found == inputs.end()) return;
  throw OutputError(role + " " + output + ": is the same file as " + found->description + "; give " + result +
                    " a file of its own");
}

}  // namespace rg::host
