// Where a netlist's module is found: the library as its line writes it.
#pragma once

#include <filesystem>

#include "simulate/netlist.h"

namespace rg::host {

// The library of the module `element` of `netlist`: a path from the root as
// it stands; a relative one from the netlist's folder; a bare name there,
// then where this program finds its modules; each with the platform's
// library suffix added when the name as written does not exist. Throws
// InputError naming the element's line and every path tried.
std::filesystem::path FindModuleLibrary(const Netlist& netlist, const Element& element);

}  // namespace rg::host
