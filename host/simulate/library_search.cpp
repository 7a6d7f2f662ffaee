#include "library_search.h"

#include <string>
#include <system_error>
#include <vector>

#include "kit/platform_paths.h"
#include "kit/text.h"

namespace rg::host {

std::filesystem::path FindModuleLibrary(const Netlist& netlist, const Element& element) {
  const std::filesystem::path written(element.library);
  std::vector<std::filesystem::path> folders;
  // A path from the root names its place on its own; on Windows one without a
  // drive (\\dir\\x.dll, or /dir/x.dll under Wine) is on the current drive.
  if (written.is_absolute() || written.has_root_directory()) {
    folders.emplace_back();
  } else {
    folders.push_back(netlist.directory);
    // A bare name is also looked for where this program finds its modules.
    if (!written.has_parent_path()) {
      for (const std::filesystem::path& folder : ProgramModuleFolders()) folders.push_back(folder);
    }
  }
  std::vector<std::string> tried;
  for (const std::filesystem::path& folder : folders) {
    for (const std::filesystem::path& name : {written, std::filesystem::path(element.library + LibrarySuffix())}) {
      std::filesystem::path candidate = folder.empty() ? name : folder / name;
      std::error_code error;
      if (std::filesystem::exists(candidate, error)) return candidate;
      tried.push_back(candidate.string());
      if (written.has_extension() && written.extension() == LibrarySuffix()) break;
    }
  }
  throw InputError(netlist.file, element.line,
                   "module " + element.name + ": no library " + Quote(element.library) + " (looked for " +
                       Join(tried, ", ") + ")");
}

}  // namespace rg::host
