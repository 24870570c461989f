#include "app/manual_trade_program.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>


#include "app/app_helpers.h"
#include "app/session_root.h"
#include "app/shell_globals.h"
#include "base/app_globals.h"
#include "base/log/vrk_log.h"
#include "base/master/master_index.h"
#include "base/master/master_query.h"
#include "base/master/master_store.h"
#include "base/records/bhav_copy_store.h"
#include "base/records/trade_record.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/access/load_threads.h"
#include "net/access/server_table.h"
#include "net/session/session_dispatch.h"
#include "net/wire/message_codes.h"
#include "platform/file_util.h"
#include "plugins/plugin_host.h"
#include "positions/manual_trades/format_set.h"
#include "positions/manual_trades/manual_trade_profile.h"
#include "positions/position_notices.h"
#include "trades/format_set_dialogs.h"
#include "trades/local_trade_import_job.h"
#include "trades/manual_trade_grid.h"
#include "trades/net_position_import_dialog.h"
#include "trades/trade_book_bridge.h"
#include "trades/trade_import_settings.h"
#include "ui/host_api_table.h"
#include "ui/popup_window.h"
#include "ui/posted_call.h"
#include "ui/qt_message_target.h"
#include "ui/xml/xml_settings.h"

namespace VRK::KORV {

namespace {

constexpr const char* kGlobalPropertyKey = "GlobalProperty";
constexpr const char* kLocalTradeValue = "NetPosition-LocalTrade";
constexpr const char* kVirtualTradeKey = "VirtualTrade\\";
constexpr const char* kLogWriteValue = "LogWrite";
constexpr std::size_t kImportRequestLimit = 30;
constexpr int kPopupMilliseconds = 5000;
// At close the UI thread never answers a send: how long a stop waits before closing the frame.
constexpr std::chrono::milliseconds kAutoImportStopWait{250};

void Log(const char* text, const char* where, int line) { VRK::Util::CVRKLog::Log(text, 0, where, line); }

}  // namespace

const MasterRecord* CSessionContractLookup::FindContract(std::string_view exchange, std::string_view securityId) const
{
    CSessionRoot* root = m_root.load();
    if (root == nullptr || root->IsShutDown())
        return nullptr;
    return root->ContractLookup().FindContract(exchange, securityId);
}

void LendSessionLookups(CSessionRoot& sessions, CManualTradeProfile& store, CSessionContractLookup& contracts)
{
    contracts.SetRoot(&sessions);
    store.SetContractLookup(&contracts);
    store.SetBhavCopyLookup([&sessions](BhavCopyRequest& request) -> const BhavCopyRecord* {
        if (sessions.IsShutDown())
            return nullptr;
        request.kind = 0;
        request.result = nullptr;
        sessions.Stores().BhavCopies.BhavCopyReq(request, nullptr);
        return request.result;
    });
}

std::string CSessionContractLookup::SecurityIdOf(std::string_view exchange, std::string_view type,
                                                 std::string_view symbol, std::string_view expiry,
                                                 std::string_view optionType, std::string_view strike)
{
    CSessionRoot* root = m_root.load();
    if (root == nullptr || root->IsShutDown())
        return {};
    MasterRequest request;
    request.Kind = kMasterStrikeSecurityID;
    request.S[kReqSegment] = exchange;
    request.S[kReqType] = type;
    request.S[kReqSymbol] = symbol;
    request.S[kReqExpiry] = expiry;
    request.S[kReqOptionType] = optionType;
    request.S[kReqStrike] = strike;
    HandleMasterRequest(root->Stores().Masters, request, nullptr, kImportRequestLimit);
    return request.S[kReqSecurityID];
}

const MasterRecord* CSessionContractLookup::Contract(std::string_view exchange, std::string_view securityId)
{
    return FindContract(exchange, securityId);
}

const MasterRecord* FindNetPositionContract(CSessionRoot& sessions, const NetPositionLine& position)
{
    if (sessions.IsShutDown())
        return nullptr;
    const CVRKMaster* master = sessions.Stores().Masters.Find(position.Exchange);
    if (master == nullptr || master->IsLoading())
        return nullptr;
    ContractNameFields name;
    name.symbol = position.Symbol;
    name.instrumentType = position.SecurityType;
    name.expiry = position.ExpiryDate;
    name.strikePrice = position.StrikePrice;
    name.optionType = position.OptionType;
    MasterRequest request;
    request.Kind = kMasterFindByName;
    request.S[kReqSegment] = position.Exchange;
    request.S[kReqFilter] = FormatContractName(name);
    HandleMasterRequest(sessions.Stores().Masters, request, nullptr, kImportRequestLimit);
    return request.Result;
}

bool ReadImportLogWrite()
{
    VRK::UI::CVRKPRegistrySP holder;
    VRK::UI::CVRKPRegistry& registry = holder.Create(true, true);
    std::int32_t value = 0;
    return registry.Open(kVirtualTradeKey) && registry.Read(kLogWriteValue, value) && value == 1;
}

void WriteImportLogWrite(bool on)
{
    VRK::UI::CVRKPRegistrySP holder;
    VRK::UI::CVRKPRegistry& registry = holder.Create(true, false);
    if (!registry.CreateKey(kVirtualTradeKey) || !registry.Write(kLogWriteValue, std::int32_t{on ? 1 : 0}))
        Log("\"LogWrite\" could not be stored", "VRK::KORV::WriteImportLogWrite", __LINE__);
}

namespace {

// The store and the session as the trade book's bridge reaches them; a child of the bridge,
// so it lives exactly as long. Thread: any, as the bridge's interfaces say.
class CProgramTradeBookSources final : public QObject, public ITradeBookStore, public ITradeBookSession {
public:
    CProgramTradeBookSources(CSessionRoot& sessions, CManualTradeProfile& store) : m_sessions(sessions), m_store(store)
    {
    }

    void ForEachLiveTrade(const std::function<void(const TradeRecord&)>& each) override
    {
        m_store.ForEachLiveTrade(each);
    }
    std::size_t TradeCount() override { return m_store.TradeCount(); }
    bool Loaded() override { return m_store.IsLoadStarted(); }

    std::string Server() override
    {
        return m_sessions.IsShutDown() ? std::string() : m_sessions.Servers().SelectedServer();
    }
    const void* ResolveWindow(std::uint64_t id) override
    {
        VRK::Plugins::HandleEntry entry;
        if (m_sessions.IsShutDown() ||
            !m_sessions.PluginHost().Handles().Resolve(id, VRK::Plugins::HandleKind::Window, entry))
            return nullptr;
        return entry.Address;
    }
    std::uint64_t RegisterWindow(QObject* window) override
    {
        return m_sessions.PluginHost().Handles().RegisterWindow(window);
    }
    std::uint64_t RegisterCallback() override
    {
        return m_sessions.PluginHost().Handles().Register(VRK::Plugins::HandleKind::Callback,
                                                          reinterpret_cast<const void*>(&OnTradeBookPluginMessage),
                                                          VRK::Plugins::kHostModule);
    }
    void PluginDataSend(VRK::Base::CTagValueMessage& message) override
    {
        if (!m_sessions.IsShutDown())
            m_sessions.PluginHost().HandlePluginData(message);
    }

private:
    CSessionRoot& m_sessions;
    CManualTradeProfile& m_store;
};

}  // namespace

std::unique_ptr<CTradeBookBridge> MakeTradeBookBridge(CSessionRoot& sessions, CManualTradeProfile& store)
{
    auto sources = std::make_unique<CProgramTradeBookSources>(sessions, store);
    CTradeBookBridge::Services services;
    services.store = sources.get();
    services.session = sources.get();
    services.replies = &sessions.PluginHost();
    services.lotSize = [&sessions](const std::string& exchange, const std::string& securityId) {
        const MasterRecord* contract =
            sessions.IsShutDown() ? nullptr : sessions.ContractLookup().FindContract(exchange, securityId);
        return contract != nullptr ? contract->Multiplier : 0.0;
    };
    auto bridge = std::make_unique<CTradeBookBridge>(std::move(services));
    sources.release()->setParent(bridge.get());
    store.SetTradeListener(bridge.get());
    store.SetDeleteDataView(bridge.get());
    return bridge;
}

void LoadManualClientIds(CManualTradeProfile& store, const std::string& appFolder, IPositionNoticeSink* plugins)
{
    store.ManualClientIds().SetFolder(FormatSetFolderUnder(appFolder));
    store.ManualClientIds().SetNoticeSink(plugins);
    store.ManualClientIds().LoadOrSaveManualClientIds(true);
}

void StartManualTradeAutoImport(CManualTradeProfile& store, IImportMaster& masters, const std::string& appFolder,
                                VRK::UI::CQtMessageTarget& frame, QObject& uiObject, IPositionNoticeSink* plugins)
{
    const std::string folder = FormatSetFolderUnder(appFolder);
    if (!store.ManualClientIds().Loaded()) {
        store.ManualClientIds().SetFolder(folder);
        store.ManualClientIds().SetNoticeSink(plugins);
        store.ManualClientIds().LoadOrSaveManualClientIds(true);
    }
    AutoImportServices services;
    services.Frame = &frame;
    QPointer<QObject> ui(&uiObject);
    services.Notify = [ui](const std::string& text) {
        if (ui)
            VRK::UI::PostCall(ui.data(), [text] { VRK::UI::ShowPopupNotification(kPopupMilliseconds, text); });
    };
    // No layout step of its own: each trade reaches the trade book through the store, whose
    // listener (the trade book's bridge) brings the grid up to date after every batch.
    services.Master = &masters;
    services.FormatSetFolder = folder;
    services.LogWrite = ReadImportLogWrite();
    services.StopWait = kAutoImportStopWait;
    store.StartAutoImport(std::move(services));
}

const MasterRecord* CNetPositionImportHost::FindContract(const NetPositionLine& position)
{
    return FindNetPositionContract(m_sessions, position);
}

void CNetPositionImportHost::PositionsChanged() { NotifyPluginsPositionChange(m_plugins); }

void CNetPositionImportHost::Popup(const std::string& text)
{
    VRK::UI::ShowPopupNotification(kPopupMilliseconds, text);
}

void RunNetPositionImport(CManualTradeProfile& store, CSessionRoot& sessions, TradeImportSettings& settings, VRK::UI::IMessageBox& box,
                          VRK::Platform::IMessageTarget& frame, IPositionNoticeSink* plugins, QWidget* owner)
{
    CNetPositionImportHost host(sessions, plugins);
    NetPositionImportServices services;
    services.Frame = &frame;
    services.Host = &host;
    services.Expiry = &store;
    NetPositionImportRules rules(settings, std::move(services), &box);
    CDlgNetpostionImport dialog(rules, owner);
    dialog.exec();
}

CTradeBookImportHost::CTradeBookImportHost(CManualTradeGrid& book, IPositionNoticeSink* plugins)
    : m_book(&book), m_plugins(plugins)
{
}

void CTradeBookImportHost::AdjustLayout()
{
    if (m_book)
        m_book->AdjustLayout();
}

void CTradeBookImportHost::AllowCellEditing()
{
    if (m_book)
        m_book->AllowCellEditing();
}

void CTradeBookImportHost::PositionsChanged() { NotifyPluginsPositionChange(m_plugins); }

void CTradeBookImportHost::Popup(const std::string& text) { VRK::UI::ShowPopupNotification(kPopupMilliseconds, text); }

namespace {

// The program's side of the import dialogs: the folder's sets and the worker's, the log
// switch the worker shares, and the runs over the store and the session's masters. UI thread;
// it lives as long as the modal dialog.
class CManualTradeImportHost final : public IManualTradeImportHost {
public:
    CManualTradeImportHost(std::string folder, CManualTradeAutoImport& worker, LocalTradeImportServices local)
        : m_folder(std::move(folder)), m_worker(worker), m_local(std::move(local))
    {
    }
    // The import's questions stand over the dialog, which is modal over the trade book.
    void SetDialogWindow(QWidget* window) { m_local.Owner = window; }

    // The worker lists the folder only once it starts (at login); a set saved before then is
    // in the folder already.
    std::vector<std::string> FormatSetNames() override
    {
        std::vector<std::string> names = ListFormatSets(m_folder);
        for (std::string& name : m_worker.FormatSetNames())
            names.push_back(std::move(name));
        return names;
    }
    void AddFormatSetName(const std::string& name) override { m_worker.AddFormatSetName(name); }
    bool ReadLogWrite() override { return ReadImportLogWrite(); }
    // The switch is one for the run: the worker's passes log as the dialog says.
    void WriteLogWrite(bool on) override
    {
        WriteImportLogWrite(on);
        m_worker.SetLogWrite(on);
    }
    std::unique_ptr<CLocalTradeImport> StartImport(TradeImportSettings& settings, const std::string& path,
                                                   ILocalTradeImportView& view) override
    {
        m_worker.SetLogWrite(settings.LogWrite);
        LocalTradeImportServices run = m_local;
        run.View = &view;
        auto import = std::make_unique<CLocalTradeImport>();
        if (!import->Start(settings, path, std::move(run)))
            return nullptr;
        return import;
    }
    void Popup(const std::string& text) override { VRK::UI::ShowPopupNotification(kPopupMilliseconds, text); }

private:
    std::string m_folder;
    CManualTradeAutoImport& m_worker;
    LocalTradeImportServices m_local;
};

}  // namespace

void RunManualTradeImport(CManualTradeProfile& store, CSessionRoot& sessions, const std::string& appFolder,
                          TradeImportSettings& settings, VRK::UI::IMessageBox& box, INetPositionEngine& engine,
                          ILocalTradeImportHost& host, bool lots, QWidget* owner)
{
    // The import's master questions; the run ends before the dialog returns.
    CSessionContractLookup masters;
    masters.SetRoot(&sessions);
    LocalTradeImportServices local;
    local.Box = &box;
    local.Owner = owner;
    // The import's worker commits straight into the store and the positions: both lock.
    local.Store = &store;
    local.Engine = &engine;
    local.ClientIds = &store.ManualClientIds();
    local.Master = &masters;
    local.Expiry = &store;
    local.LoginId = sessions.IsShutDown() ? std::string() : sessions.Login().GetLoginId();
    local.Host = &host;

    const std::string folder = VRK::Platform::JoinPath(appFolder, kFormatSetFolder);
    CManualTradeImportHost dialogHost(folder, store.AutoImport(), std::move(local));
    ManualTradeImportServices services;
    services.Box = &box;
    services.FormatSetFolder = folder;
    services.Host = &dialogHost;
    services.Lots = lots;
    ManualTradeImportRules rules(settings, std::move(services));
    DlgImportManualTrade dialog(rules, owner);
    dialogHost.SetDialogWindow(&dialog);
    dialog.exec();
}

void CProgramTradeBookCommands::Lend(ManualTradeGridServices& grid)
{
    grid.commands = this;
    grid.messageBox = &m_box;
    grid.trades = &m_store;
}

void CProgramTradeBookCommands::ImportCsv(CManualTradeGrid& book)
{
    if (m_sessions.IsShutDown())
        return;
    CTradeBookImportHost host(book, m_plugins);
    RunManualTradeImport(m_store, m_sessions, m_appFolder, book.ImportSettings(), m_box, m_engine, host,
                         book.IsLotMode(), &book);
}

void CProgramTradeBookCommands::SetConversionValues(const CManualTradeProfile::ConversionValues& values)
{
    m_store.SetConversionValues(values);
}

std::optional<int> CProgramTradeBookCommands::AskMaster(MasterRequest& request, MasterTextList* list)
{
    if (m_sessions.IsShutDown())
        return std::nullopt;
    return HandleMasterRequest(m_sessions.Stores().Masters, request, list, kImportRequestLimit);
}

std::vector<std::string> CProgramTradeBookCommands::ClientIds()
{
    const std::set<std::string> ids = m_store.ManualClientIds().Ids();
    return std::vector<std::string>(ids.begin(), ids.end());
}

void CProgramTradeBookCommands::AddClientId(const std::string& id) { m_store.ManualClientIds().Add(id); }

bool CProgramTradeBookCommands::CanSendPluginData() { return VRK::UI::g_HostApiTable.PluginDataSend != nullptr; }

bool CProgramTradeBookCommands::PluginDataSend(VRK::Base::CTagValueMessage& message)
{
    if (VRK::UI::g_HostApiTable.PluginDataSend == nullptr)
        return false;
    VRK::UI::g_HostApiTable.PluginDataSend(&message);
    return true;
}

void CProgramTradeBookCommands::PositionsChanged() { NotifyPluginsPositionChange(m_plugins); }

std::optional<std::int32_t> ReadStoredLocalTrade()
{
    VRK::UI::CVRKPRegistrySP holder;
    VRK::UI::CVRKPRegistry& registry = holder.Create(true, true);
    std::int32_t value = 0;
    if (!registry.Open(kGlobalPropertyKey) || !registry.Read(kLocalTradeValue, value))
        return std::nullopt;
    return value;
}

std::int32_t CProgramLocalTradeSwitch::LoggedInUserType() { return m_sessions ? m_sessions->UserType() : 0; }

void StoreLocalTradeSwitchedOn(QObject& uiObject)
{
    VRK::UI::CPostHandOff handOff;
    QMetaObject::invokeMethod(
        &uiObject,
        [] {
            VRK::UI::CVRKPRegistrySP holder;
            VRK::UI::CVRKPRegistry& registry = holder.Create(true, false);
            if (!registry.CreateKey(kGlobalPropertyKey) || !registry.Write(kLocalTradeValue, std::int32_t{1}))
                Log("\"LocalTrade\" could not be stored", "VRK::KORV::StoreLocalTradeSwitchedOn", __LINE__);
        },
        Qt::QueuedConnection);
}

}  // namespace VRK::KORV
