// The files a simulation reads, which none of its outputs may be: writing
// the CSV over the netlist or over a module's library would destroy the
// input the user named, and a run that did so would still report success.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "simulate/netlist.h"

namespace rg::host {

struct RunInput {
  std::filesystem::path path;
  std::string description;  // "the netlist x.net", "the library of module G1, ./g.so"
};

// The netlist at `netlistPath` (none for standard input), the file of each
// pwl source that reads one and the library of each of its modules, found as the run finds them; throws InputError for
// a library that cannot be found.
std::vector<RunInput> RunInputs(const Netlist& netlist, const std::string& netlistPath);

// Throws OutputError ("-o PATH: is the same file as ...") when `output` is
// one of `inputs`, the same path or another name of it (a hard link, a
// symbolic link), as the file system judges it. `role` is the option that
// named it, `result` what it was to hold ("the CSV").
void RefuseInputAsOutput(const std::string& output, const std::string& role, const std::string& result,
                         const std::vector<RunInput>& inputs);

}  // namespace rg::host
