#pragma once
// Fills the "KORVU Property" pane from the settings store, with the value choices and the
// user-risk rules on top.

#include <cstdint>

#include "app/settings/settings_list.h"

namespace VRK::UI {
class CHostApiTable;
}

namespace VRK::KORV {

// Thread: UI.
void FillGlobalPropertyList(UI::CSettingPropertyStore& store, UI::CVRKPPropList& list, const AppSettings& settings,
                            const UserRiskState& risk, std::int32_t userType, const UI::CHostApiTable& exports);

}  // namespace VRK::KORV
