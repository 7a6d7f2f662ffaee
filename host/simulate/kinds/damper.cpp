// damper NAME NODE_A NODE_B d=...: the torque d·(ω_A − ω_B) [N·m·s/rad], a
// conductance d that keeps no history.
#include "conductance.h"

namespace rg::host {
namespace {

StampValues Stamp(const PlacedElement& element, double /*beta*/) { return ConductanceStamp(element.value); }

}  // namespace

extern const ElementKindRow kDamperKind = {
    .kind = ElementKind::kDamper,
    .word = "damper",
    .form = LineForm::kValue,
    .nodes = 2,
    .parameter = {"d", true, Limit::kNotNegative},
    .start = {},
    .drive = Drive::kNone,
    .branch = nullptr,
    .velocityHistory = false,
    .states = 0,
    .places = ConductancePlaces,
    .stamp = Stamp,
    .rightSide = nullptr,
    .advance = nullptr,
};

}  // namespace rg::host
