// The Hyundai set is only declared: its one item is offered, and no handler serves requests for it.
#include "controls/hy_ctrl.h"

namespace {
constexpr ULONG kHyundaiItemBytes = 32;
constexpr ULONG kSerializedBytes = 4;
}  // namespace

const KSPROPERTY_ITEM HyundaiCamControlProperties[1] = {
    PropertyItem(0, true, false, kHyundaiItemBytes, kHyundaiItemBytes, nullptr, kSerializedBytes),
};

ULONG HyundaiCamControl::NumProperties() { return 1; }
const KSPROPERTY_ITEM* HyundaiCamControl::PropertyList() { return HyundaiCamControlProperties; }
