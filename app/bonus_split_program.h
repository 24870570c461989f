#pragma once
// The program's "Bonus/Split" dialog: the factory's maker lends it the corporate-action host
// (PluginDataSend, the manual-trade store, the master, the delete-data dialog's refresh), the
// corporate-action store of the app-wide record, the host clock and the plug-in's settlement
// request; the open dialog takes the selector's pre-selected contract.

#include <functional>

#include "base/master_query.h"

namespace VRK::UI {
class IMessageBox;
}

namespace VRK::KORV {

class CBonusSplitProfile;
class CFrameDialogFactory;
class CPluginFrameRequests;
class CProgramCorporateActionHost;
struct MasterRecord;

struct BonusSplitParts {
    CProgramCorporateActionHost* host = nullptr;
    CBonusSplitProfile* store = nullptr;
    VRK::UI::IMessageBox* box = nullptr;
    std::function<int(MasterRequest& request, MasterTextList* list, const std::int32_t* limit)> master;
    // The host clock in seconds; empty: VRKGetTime.
    std::function<std::int64_t()> now;
    // Where the plug-in's settlement request waits (null: never in settlement mode).
    CPluginFrameRequests* requests = nullptr;
};

// Thread: UI. The parts outlive the factory.
void RegisterBonusSplitDialog(CFrameDialogFactory& factory, BonusSplitParts parts);

// The selector's seam: the open corporate-action dialog pre-selects the contract; false when
// none is open.
bool SelectCorporateActionRecord(const MasterRecord* record);

}  // namespace VRK::KORV
