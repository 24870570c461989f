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

#include "app/local_trade_switch.h"
#include "base/records/trade_record.h"
#include <QPointer>

#include "positions/manual_trades/import_line.h"
#include "trades/local_trade_import.h"
#include "trades/manual_trade_grid.h"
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

// The session's loaded masters as the manual-trade store's contract lookup and as the
// imports' master questions (the security id of a contract by its texts, kind 14, then the
// contract, kind 0); nothing once the session root has shut down. Thread: any; the root is
// read-only here and gone only after the sessions' threads end. It must outlive the store's
// and the imports' use of it.
class CSessionContractLookup final : public IContractLookup, public IImportMaster {
public:
    const MasterRecord* FindContract(std::string_view exchange, std::string_view securityId) const override;
    std::string SecurityIdOf(std::string_view exchange, std::string_view type, std::string_view symbol,
                             std::string_view expiry, std::string_view optionType, std::string_view strike) override;
    const MasterRecord* Contract(std::string_view exchange, std::string_view securityId) override;
    void SetRoot(CSessionRoot* root) { m_root = root; }

private:
    std::atomic<CSessionRoot*> m_root{nullptr};
};

// The store's contract lookup (the session's loaded masters, through `contracts`) and
// closing prices (kind 0 of the session's bhav copies), both answering nothing once the
// session root has shut down. UI thread, after the root is made; the root must outlive the
// store's use of them.
void LendSessionLookups(CSessionRoot& sessions, CManualTradeProfile& store, CSessionContractLookup& contracts);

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
// are posted to `uiObject`'s thread; the format sets are under `appFolder`; contracts are
// looked up in `masters`, which outlives the worker. UI thread.
void StartManualTradeAutoImport(CManualTradeProfile& store, IImportMaster& masters, const std::string& appFolder,
                                VRK::UI::CQtMessageTarget& frame, QObject& uiObject, IPositionNoticeSink* plugins);

// The program's side of a net-position import: contracts from the session's masters (none
// once the root has shut down), 32100 to the plug-ins, the notice. UI thread.
class CNetPositionImportHost final : public INetPositionImportHost {
public:
    CNetPositionImportHost(CSessionRoot& sessions, IPositionNoticeSink* plugins)
        : m_sessions(sessions), m_plugins(plugins)
    {
    }
    const MasterRecord* FindContract(const NetPositionLine& position) override;
    void AdjustLayout() override {}  // the store's listener lays the trade book out
    void PositionsChanged() override;
    void Popup(const std::string& text) override;

private:
    CSessionRoot& m_sessions;
    IPositionNoticeSink* m_plugins;
};

// "Netpostion Import" modally over the session's masters; trades go to `frame`.
void RunNetPositionImport(CManualTradeProfile& store, CSessionRoot& sessions, TradeImportSettings& settings, VRK::UI::IMessageBox& box,
                          VRK::Platform::IMessageTarget& frame, IPositionNoticeSink* plugins, QWidget* owner);

// The program's side of an import started from a trade book: the grid's layout and cell
// editing while the grid exists, 32100 to the plug-ins, the notice. UI thread.
class CTradeBookImportHost final : public ILocalTradeImportHost {
public:
    CTradeBookImportHost(CManualTradeGrid& book, IPositionNoticeSink* plugins);
    void AdjustLayout() override;
    void AllowCellEditing() override;
    void PositionsChanged() override;
    void Popup(const std::string& text) override;

private:
    QPointer<CManualTradeGrid> m_book;
    IPositionNoticeSink* m_plugins;
};

// "Manual Trade Import" (10019) modally over the session's masters: the trade book's
// "Import CSV" calls it with its import settings. The sets offered are the folder's and the
// worker's; a set saved in "Format Set" (under `appFolder`) joins the worker's passes.
// The import runs off the UI thread; its trades go into `store` and `engine` batch by batch,
// and its end is told to `host`. lots: the trade book counts lots.
void RunManualTradeImport(CManualTradeProfile& store, CSessionRoot& sessions, const std::string& appFolder,
                          TradeImportSettings& settings, VRK::UI::IMessageBox& box, INetPositionEngine& engine,
                          ILocalTradeImportHost& host, bool lots, QWidget* owner);

// The trade book's commands over the program: "Import CSV" (the dialog above over the
// grid's import settings, lots and layout), the store's conversion request and client ids,
// the master's questions, PluginDataSend and 32100. Everything it is given, `appFolder`
// too (read at each import), outlives it; the grids it is lent to go before it. UI thread.
class CProgramTradeBookCommands final : public ITradeBookCommands {
public:
    CProgramTradeBookCommands(CManualTradeProfile& store, CSessionRoot& sessions, VRK::UI::IMessageBox& box,
                              INetPositionEngine& engine, IPositionNoticeSink* plugins, const std::string& appFolder)
        : m_store(store), m_sessions(sessions), m_box(box), m_engine(engine), m_plugins(plugins), m_appFolder(appFolder)
    {
    }
    // These commands, the message box and the store (for deletions and conversions) in `grid`.
    void Lend(ManualTradeGridServices& grid);
    const CSessionRoot& Sessions() const { return m_sessions; }

    void ImportCsv(CManualTradeGrid& book) override;
    void SetConversionValues(const CManualTradeProfile::ConversionValues& values) override;
    std::optional<int> AskMaster(MasterRequest& request, MasterTextList* list) override;
    std::vector<std::string> ClientIds() override;
    void AddClientId(const std::string& id) override;
    bool CanSendPluginData() override;
    bool PluginDataSend(VRK::Base::CTagValueMessage& message) override;
    void PositionsChanged() override;

private:
    CManualTradeProfile& m_store;
    CSessionRoot& m_sessions;
    VRK::UI::IMessageBox& m_box;
    INetPositionEngine& m_engine;
    IPositionNoticeSink* m_plugins;
    const std::string& m_appFolder;
};

// The stored "LocalTrade" ("NetPosition-LocalTrade" under "GlobalProperty"); none when no
// value is stored. UI thread.
std::optional<std::int32_t> ReadStoredLocalTrade();
// Stores "LocalTrade" on; the settings tree is the UI thread's, so the write is posted to
// `uiObject`'s thread. Any thread.
void StoreLocalTradeSwitchedOn(QObject& uiObject);

// The program's part of the "LocalTrade" switch: the session's user type, the stored value
// and its write through `uiObject`'s thread. The owners outlive it.
class CProgramLocalTradeSwitch final : public ILocalTradeSwitchProgram {
public:
    CProgramLocalTradeSwitch(const std::unique_ptr<CSessionRoot>& sessions, QObject& uiObject)
        : m_sessions(sessions), m_uiObject(uiObject)
    {}
    std::int32_t LoggedInUserType() override;
    std::optional<std::int32_t> ReadStoredValue() override { return ReadStoredLocalTrade(); }
    void StoreSwitchedOnValue() override { StoreLocalTradeSwitchedOn(m_uiObject); }

private:
    const std::unique_ptr<CSessionRoot>& m_sessions;
    QObject& m_uiObject;
};

}  // namespace VRK::KORV
