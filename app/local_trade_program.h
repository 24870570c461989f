#pragma once
// The program's "Local Trade" dialog: what it reaches of the program (the store, the trade
// book's bridge, the host's master query, the settings, the toasts) and its way back at
// the next start (its rectangle).

#include "trades/delete_data_dialog.h"

class QWidget;

namespace VRK::KORV {

// The host's master query (GetMasterRequest kinds 2-12, 18 and 21) through the bound
// export table; without the binding no query is made and lists stay empty. It holds no
// state: one serves every dialog.
class CHostDeleteDataMaster final : public IDeleteDataMaster {
public:
    std::vector<std::string> List(int kind, const std::array<std::string, kKeyFieldCount>& key,
                                  const std::string& search, std::size_t limit) override;
    std::optional<DeleteDataContract> Resolve(int kind, const std::array<std::string, kKeyFieldCount>& key,
                                              const std::string& extra) override;
};

// The rectangle "VirtualTrade" under "VirtualTrade\": false when the key does not open.
bool ReadLocalTradeRect(int& x, int& y, int& w, int& h);
void StoreLocalTradeRect(int x, int y, int w, int h);

// The dialog's services over the store and the bridge; box and host outlive it.
DeleteDataServices LocalTradeDialogServices(CManualTradeProfile& store, CTradeBookBridge& bridge,
                                            VRK::UI::IMessageBox& box, IDeleteDataHost& host);

// The trade book's command 32778: a second Local Trade dialog, run modally and destroyed.
void RunDeleteDataModal(DeleteDataServices services, QWidget* owner);

// Program close: the bridge's run dialog asks about unsaved updates; false on Cancel.
bool CloseLocalTradeDialog(const CTradeBookBridge* bridge);

}  // namespace VRK::KORV
