// module NAME LIBRARY NODE... [requestN=TEXT]...: an instance of a module,
// its terminals on the nodes in the order the module declares them. The
// instance gives its own entries and right side at every evaluation
// (module_instances.h), so its row stamps nothing.
#include "element_table.h"

namespace rg::host {

extern const ElementKindRow kModuleKind = {
    .kind = ElementKind::kModule,
    .word = "module",
    .form = LineForm::kModule,
    .nodes = 0,
    .parameter = {},
    .start = {},
    .drive = Drive::kNone,
    .branch = nullptr,
    .velocityHistory = false,
    .states = 0,
    .places = nullptr,
    .stamp = nullptr,
    .rightSide = nullptr,
    .advance = nullptr,
};

}  // namespace rg::host
