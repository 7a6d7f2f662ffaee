/*
 * Hands the search for an element's library to the overload that takes a name and a folder, and
 * turns its empty result into an InputError listing the places gathered in `tried`.
 */
#include "library_search.h"

#include <optional>
#include <string>
#include <vector>

#include "kit/platform_paths.h"
#include "kit/text.h"

namespace rg::host {

std::filesystem::path FindModuleLibrary(const Netlist& netlist, const Element& element) {
  std::vector<std::string> tried;
  const std::string& library = netlist.ModuleOf(element).library;
  const std::optional<std::filesystem::path> found = FindModuleLibrary(library, netlist.directory, tried);
  if (found) return *found;
  throw InputError(netlist.file, element.line,
                   "module " + element.name + ": no library " + Quote(library) + " (looked for " + Join(tried, ", ") +
                       ")");
}

}  // namespace rg::host
