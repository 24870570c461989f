#pragma once
// What the program lends the manual-trade store beyond its folder: the session's lookups and
// the "LocalTrade" switch written back into the settings.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/records/trade_record.h"
#include "positions/manual_trades/import_line.h"
#include "trades/net_position_import.h"

class QObject;
class QDockWidget;
class QWidget;

namespace VRK::UI {
class CQtMessageTarget;
class IMessageBox;
}  // namespace VRK::UI
namespace VRK::Platform {
class IMessageTarget;
}

namespace VRK::KORV {

class CSessionRoot;
class IPositionNoticeSink;
struct TradeImportSettings;
class CManualTradeProfile;
class INetPositionEngine;
class CTradeBookBridge;
struct ManualTradeGridServices;

// The session's loaded masters as the manual-trade store's contract lookup; nothing once
// the session root has shut down. Thread: any; the root is read-only here and gone only
// after the sessions' threads end. It must outlive the store's use of it.
class CSessionContractLookup final : public IContractLookup {
public:
    const MasterRecord* FindContract(std::string_view exchange, std::string_view securityId) const override;
    void SetRoot(CSessionRoot* root) { m_root = root; }

private:
    std::atomic<CSessionRoot*> m_root{nullptr};
};

// The store's contract lookup (the session's loaded masters, through `contracts`) and
// closing prices (kind 0 of the session's bhav copies), both answering nothing once the
// session root has shut down. UI thread, after the root is made; the root must outlive the
// store's use of them.
void LendSessionLookups(CSessionRoot& sessions, CManualTradeProfile& store, CSessionContractLookup& contracts);

// The imports' master questions over the session's masters: the security id of a contract
// by its texts (kind 14), then the contract (kind 0); nothing once the root has shut down.
ImportMaster SessionImportMaster(CSessionRoot& sessions);

// A net position's contract: its name (FormatContractName) in the script-id index of the
// exchange's master; none while that master loads.
const MasterRecord* FindNetPositionContract(CSessionRoot& sessions, const NetPositionLine& position);

// "VirtualTrade\" "LogWrite" of the machine-wide settings: on exactly when it is 1. UI thread.
bool ReadImportLogWrite();
// Writes it (1 or 0), making the key when missing. UI thread.
void WriteImportLogWrite(bool on);

// The trade book's bridge over the session (plug-in ids, replies, masters) and the store,
// made the store's trade listener and delete-data view. UI thread; the store's listener and
// view are to be cleared before the bridge goes.
std::unique_ptr<CTradeBookBridge> MakeTradeBookBridge(CSessionRoot& sessions, CManualTradeProfile& store);

// The known manual client ids read from their file under the application folder and
// announced to the plug-ins. UI thread.
void LoadManualClientIds(CManualTradeProfile& store, const std::string& appFolder, IPositionNoticeSink* plugins);

// After each completed login: the known manual client ids (loaded and announced once a run)
// and the auto-import worker, started or woken. Trades go to `frame`; notices and the layout
// are posted to `uiObject`'s thread; the format sets are under `appFolder`. UI thread.
void StartManualTradeAutoImport(CManualTradeProfile& store, CSessionRoot& sessions, const std::string& appFolder,
                                VRK::UI::CQtMessageTarget& frame, QObject& uiObject, IPositionNoticeSink* plugins);

// "Netpostion Import" modally over the session's masters; trades go to `frame`.
void RunNetPositionImport(CManualTradeProfile& store, CSessionRoot& sessions, TradeImportSettings& settings, VRK::UI::IMessageBox& box,
                          VRK::Platform::IMessageTarget& frame, IPositionNoticeSink* plugins, QWidget* owner);

// What the trade book lends its "Import CSV" beyond the program's stores.
struct ManualTradeImportHooks {
    std::function<void()> AdjustLayout;      // the trade book's layout after an import
    std::function<void()> AllowCellEditing;  // the trade book edits cell by cell afterwards
    bool Lots = false;                       // the trade book counts lots
};

// "Manual Trade Import" (10019) modally over the session's masters: the trade book's
// "Import CSV" calls it with its import settings. The sets offered are the folder's and the
// worker's; a set saved in "Format Set" (under `appFolder`) joins the worker's passes.
// The import runs off the UI thread; its trades go into `store` and `engine` batch by batch.
void RunManualTradeImport(CManualTradeProfile& store, CSessionRoot& sessions, const std::string& appFolder,
                          TradeImportSettings& settings, VRK::UI::IMessageBox& box, INetPositionEngine& engine,
                          IPositionNoticeSink* plugins, QWidget* owner, ManualTradeImportHooks hooks = {});

// The trade book's commands over the program: "Import CSV" (the dialog above over the
// grid's import settings, lots and layout), the store for deletions and conversions, the
// master's questions, the message box, PluginDataSend and 32100. `appFolder` is read at
// each import, so it outlives the grid. UI thread.
void LendTradeBookCommands(ManualTradeGridServices& grid, CManualTradeProfile& store, CSessionRoot& sessions,
                           VRK::UI::IMessageBox& box, INetPositionEngine& engine, IPositionNoticeSink* plugins,
                           const std::string& appFolder);

// The stored "LocalTrade" ("NetPosition-LocalTrade" under "GlobalProperty"); none when no
// value is stored. UI thread.
std::optional<std::int32_t> ReadStoredLocalTrade();
// Stores "LocalTrade" on; the settings tree is the UI thread's, so the write is posted to
// `uiObject`'s thread. Any thread.
void StoreLocalTradeSwitchedOn(QObject& uiObject);

}  // namespace VRK::KORV
