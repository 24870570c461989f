#pragma once
// The program's "Bonus/Split" dialog: the factory's maker lends it the corporate-action host
// (PluginDataSend, the manual-trade store, the master, the delete-data dialog's refresh), the
// corporate-action store of the app-wide record, the host clock and the plug-in's settlement
// request; the open dialog takes the selector's pre-selected contract.

#include <functional>
#include <string>
#include <utility>

#include <QPointer>

#include "app/frame/layout/selector_bar.h"
#include "base/master/master_query.h"

struct KorvuMasterRecord;

namespace VRK::UI {
class IMessageBox;
}

namespace VRK::KORV {

class CBonusSplitProfile;
class CFrameDialogFactory;
class DlgBonusSplit;
class CPluginFrameRequests;
class CProgramCorporateActionHost;
using MasterRecord = ::KorvuMasterRecord;  // the plug-in interface's record

// Between the selector and the corporate-action dialog: the contract the selector's last 32023
// reply named, and the dialog open now. The application root owns one.
// Thread: UI.
class CCorporateActionLink final : public ICorporateActionSelection {
public:
    // The selector's seam: remembered for the next dialog (null clears it), and pre-selected
    // in the open one; false when none is open.
    bool SelectRecord(const MasterRecord* record) override;
    // Exchange and symbol of the contract last named; both empty when none.
    std::pair<std::string, std::string> SelectorContract() const { return {m_exchange, m_symbol}; }
    void SetOpenDialog(DlgBonusSplit* dialog);
    DlgBonusSplit* OpenDialog() const;

private:
    QPointer<QObject> m_open;  // a DlgBonusSplit
    std::string m_exchange;
    std::string m_symbol;
};

struct BonusSplitParts {
    CProgramCorporateActionHost* host = nullptr;
    CBonusSplitProfile* store = nullptr;
    VRK::UI::IMessageBox* box = nullptr;
    std::function<int(MasterRequest& request, MasterTextList* list, const std::int32_t* limit)> master;
    // The host clock in seconds; empty: VRKGetTime.
    std::function<std::int64_t()> now;
    // Where the plug-in's settlement request waits (null: never in settlement mode).
    CPluginFrameRequests* requests = nullptr;
    // The selector's contract and the open dialog (null: the dialog starts empty).
    CCorporateActionLink* link = nullptr;
};

// Thread: UI. The parts outlive the factory.
void RegisterBonusSplitDialog(CFrameDialogFactory& factory, BonusSplitParts parts);

}  // namespace VRK::KORV
