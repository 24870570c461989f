#include "app/session_root.h"

#include <future>
#include <set>
#include <string>
#include <thread>

#include "app/app_helpers.h"
#include "base/app_globals.h"
#include "base/log/vrk_log.h"
#include "base/memory_release.h"
#include "base/records/order_store.h"
#include "base/records/trade_store.h"
#include "base/session_codes/exchange_tables.h"
#include "net/access/holiday_calendar.h"
#include "net/access/load_threads.h"
#include "net/access/plugin_files.h"
#include "net/access/server_table.h"
#include "net/access/session_handlers.h"
#include "net/access/user_contract_store.h"
#include "net/broadcast/broadcast_client.h"
#include "net/broadcast/session_hub.h"
#include "net/session/session_dispatch.h"
#include "net/wire/server_data_maps.h"
#include "platform/file_util.h"
#include "plugins/plugin_host.h"
#include "plugins/plugin_sequence_services.h"
#include "positions/loaded_master_lookup.h"
#include "positions/net_position_manager.h"

namespace VRK::KORV {

namespace {

// The order control's road to the access server: the server the log-in chose and the
// session's line, so a breach's, the close's and a plug-in's cancels reach the server.
// Thread: any; the server table and the session guard themselves.
class CSessionOrderRequests final : public IOrderRequestServices {
public:
    CSessionOrderRequests(const VRK::Net::ServerTable& servers, VRK::Net::CAccessSession& session)
        : m_servers(servers), m_session(session)
    {}
    bool HasServer(const std::string& server) const override { return m_servers.Contains(server); }
    std::string SelectedServer() const override { return m_servers.SelectedServer(); }
    int SendToAccess(VRK::Base::CTagValueMessage& message) override { return m_session.Send(message) ? 1 : 0; }

private:
    const VRK::Net::ServerTable& m_servers;
    VRK::Net::CAccessSession& m_session;
};

}  // namespace

// Everything one session reaches. The session is the last member, so it (and with it every
// thread that calls into the others) goes first; SessionHub, whose broadcast client writes
// its queues, goes just before the stores and tables.
struct CSessionRoot::World {
    explicit World(const std::string& storeFolder)
        : Stores(storeFolder.empty() ? VRK::Platform::ApplicationFolder() : storeFolder)
    {}

    VRK::Net::SessionTables Tables;
    VRK::Net::UserMasterStore UserMasters;
    VRK::Net::UserExchangePermissionStore Permissions{UserMasters};
    VRK::Net::UserContractStore ContractRules;
    LoginInfo Login;
    std::atomic<std::int32_t> UserType{0};
    VRK::Net::ServerTable Servers;
    VRK::Net::LoginState Flags;
    VRK::Net::AwaitedResponses Awaited;
    VRK::Net::HolidayCalendar Holidays;
    VRK::Net::DownloadStores Stores;
    CLoadedMasterLookup LoadedMasters{Stores.Masters};
    CVRKTrade Trades;
    CVRKPositionTrade PositionTrades;
    // Holds the session by reference only; the session, the last member, is made later.
    CSessionOrderRequests OrderRequests{Servers, Session};
    COrderCtrl Orders{&OrderRequests};
    VRK::Net::SessionHub Net;
    VRK::Net::CAccessSession Session;
};

// What the plug-in host reads of the session (start-up replies, greeting); the frame's part
// goes to the frame's seam. Any thread for the session's part; the world may be gone after
// Shutdown, when every answer is empty.
class CSessionRoot::PluginServices : public VRK::Plugins::IPluginHostServices {
public:
    PluginServices(CSessionRoot& root, VRK::Plugins::IPluginFrameServices* frame) : m_root(root), m_frame(frame) {}

    std::vector<std::string> EnabledExchanges() override
    {
        if (!m_root.m_world)
            return {};
        const std::set<std::string> names = m_root.m_world->Tables.EnabledExchanges();
        return {names.begin(), names.end()};
    }
    std::vector<std::string> TradableExchanges() override
    {
        if (!m_root.m_world)
            return {};
        const std::set<std::string> names = m_root.m_world->Tables.TradableExchanges();
        return {names.begin(), names.end()};
    }
    std::string LoginId() override { return m_root.m_world ? m_root.m_world->Login.GetLoginId() : std::string(); }
    std::string TypedUserId() override { return LoginId(); }
    std::int32_t UserType() override { return m_root.UserType(); }

    // Until the frame is lent (and in a session world without one) the frame's part has
    // nothing to show, no table, no saved keys and no password check to pass.
    void EnableChat() override
    {
        if (m_frame != nullptr)
            m_frame->EnableChat();
    }
    std::vector<VRK::Plugins::AcceleratorRow> FrameAccelerators() override
    {
        return m_frame != nullptr ? m_frame->FrameAccelerators() : std::vector<VRK::Plugins::AcceleratorRow>{};
    }
    bool HasKeyboardManager() override { return m_frame != nullptr && m_frame->HasKeyboardManager(); }
    void UpdateAcceleratorTable(const std::vector<VRK::Plugins::AcceleratorRow>& rows) override
    {
        if (m_frame != nullptr)
            m_frame->UpdateAcceleratorTable(rows);
    }
    void KillTimer(int timerId) override
    {
        if (m_frame != nullptr)
            m_frame->KillTimer(timerId);
    }
    bool HasSavedShortcuts() override { return m_frame != nullptr && m_frame->HasSavedShortcuts(); }
    bool FindSavedShortcuts(const std::string& caption, std::vector<VRK::Plugins::ShortcutBytes>& shortcuts) override
    {
        return m_frame != nullptr && m_frame->FindSavedShortcuts(caption, shortcuts);
    }
    bool VerifyPassword() override { return m_frame != nullptr && m_frame->VerifyPassword(); }

private:
    CSessionRoot& m_root;
    VRK::Plugins::IPluginFrameServices* m_frame;
};

CSessionRoot::CSessionRoot(SessionRootSeams seams, SessionRootOptions options)
    : m_seams(std::move(seams)), m_options(std::move(options)), m_world(std::make_unique<World>(m_options.StoreFolder))
{
    m_pluginServices = std::make_unique<PluginServices>(*this, m_seams.PluginFrame);
    m_pluginHost = std::make_unique<VRK::Plugins::CPluginHost>(m_pluginServices.get());
    // The exports serve this host.
    VRK::Plugins::SetActivePluginHost(m_pluginHost.get());
    World& world = *m_world;
    world.Net.SetMainFrame(m_seams.MainFrame);
    // Quotes, records and server messages reach the plug-ins through the host unless a seam
    // stands in; the host reads the session's registries, which the broadcast client reads too.
    m_pluginHost->SetQuoteRegistries(&world.Net.Feed().WatchCallbacks(), &world.Net.Feed().DepthCallbacks());
    world.Net.SetPluginHost(m_seams.PluginHost != nullptr ? m_seams.PluginHost : m_pluginHost.get());
    // [COMMON] "HeartBeat" off: no line is declared dead for want of answers, the broadcast
    // line no more than the access line.
    if (!m_options.Settings.Common.heartBeat)
        world.Net.Broadcast().SetClientSetup([](VRK::Net::CaBroadcast& client) { client.SetHeartBeatCheck(false); });

    VRK::Net::SequenceContext context;
    context.Owner = m_seams.MainFrame;
    context.StartupPage = m_seams.StartupPage;
    if (m_seams.Services == nullptr)
        m_pluginSequenceServices = std::make_unique<VRK::Plugins::CPluginSequenceServices>(*m_pluginHost);
    context.Services = m_seams.Services != nullptr ? m_seams.Services : m_pluginSequenceServices.get();
    context.Positions = m_seams.Positions != nullptr ? m_seams.Positions : m_seams.PositionEngine;
    context.ManualTrades = m_seams.ManualTrades;
    context.Tables = &world.Tables;
    context.Net = &world.Net;
    context.Permissions = &world.Permissions;
    context.UserMasters = &world.UserMasters;
    context.ContractRules = &world.ContractRules;
    context.Login = &world.Login;
    context.UserType = &world.UserType;
    context.Stores = &world.Stores;
    context.Servers = &world.Servers;
    context.Flags = &world.Flags;
    context.Answers = m_seams.Answers;
    context.Awaited = &world.Awaited;
    context.Holidays = &world.Holidays;
    context.ConfigIniPath = m_options.ConfigIniPath;
    context.PluginFolder = m_options.PluginFolder;
    context.Settings = m_options.Settings;
    world.Session.Sequence().Configure(std::move(context));
    if (m_options.HeartBeat)
        world.Session.SetHeartBeatTiming(*m_options.HeartBeat);

    VRK::Net::SessionDispatchParts parts = VRK::Net::SessionPartsOf(world.Session.Sequence());
    parts.Trades.Trades = &world.Trades;
    parts.Trades.PositionTrades = &world.PositionTrades;
    parts.Orders.Orders = &world.Orders;
    parts.Plugins = m_seams.Plugins != nullptr ? m_seams.Plugins : m_pluginHost.get();
    parts.Trades.PositionMessages = m_seams.PositionEngine;
    // Order entries and position-trade copies leave for the frame's log queue.
    parts.Orders.PushEvent = m_seams.PushEvent;
    parts.Trades.PushEvent = m_seams.PushEvent;
    if (m_seams.PositionEngine != nullptr) {
        PositionSessionContext positions;
        positions.Net = &world.Net;
        positions.Contracts = &world.LoadedMasters;
        positions.Trades = &world.Trades;
        positions.UserType = [&world] { return world.UserType.load(); };
        positions.ParentUser = [&world](const std::string& id) { return world.UserMasters.GetLinkedUser(id); };
        m_seams.PositionEngine->AttachSession(std::move(positions));
    }
    // A carried position (9108) finds its master under the shell's display name.
    parts.Trades.ContractName = [](const VRK::Net::EodPositionRecord& position) { return FormatContractName(position); };
    // The exchanges' own messages go to the binary log, each part on its own line.
    parts.Rows.ParseExchangeMessage = [](VRK::Base::CTagValueReader& reader) { ParseExchangeMessage(reader); };
    world.Session.Wire(std::move(parts));
}

CSessionRoot::~CSessionRoot()
{
    Shutdown();
    // Nothing calls the exports into this host after it is gone.
    if (VRK::Plugins::ActivePluginHost() == m_pluginHost.get())
        VRK::Plugins::SetActivePluginHost(nullptr);
}

bool CSessionRoot::LogIn(const std::string& loginId, const std::string& password, const std::string& hostAddress)
{
    if (!m_world)
        return false;
    World& world = *m_world;
    world.Login.SetLoginId(loginId);
    world.Login.SetPassword(password);
    // A new password the log-in dialog stored stays: the pre-login and the login carry it,
    // and the accepted reply makes it the password.
    world.Login.SetHostAddress(hostAddress);
    // Trades read from the trade file are filed under the user who logs in.
    world.Trades.SetLoginId(loginId);
    world.PositionTrades.SetLoginId(loginId);
    if (!m_connected) {
        m_connected = true;
        return world.Session.Connect(m_seams.MainFrame, hostAddress);
    }
    world.Session.Reconnect();
    return true;
}

VRK::Net::LoginState& CSessionRoot::LoginFlags() { return m_world->Flags; }

void CSessionRoot::SetForgotPasswordDialog(VRK::Net::IForgotPasswordDialog* dialog)
{
    if (m_world)
        m_world->Session.Sequence().Handlers().Context().ForgotPasswordDialog = dialog;
}

void CSessionRoot::SetBrokerInfoView(VRK::Net::IBrokerInfoView* view)
{
    if (m_world)
        m_world->Session.Sequence().Handlers().Context().BrokerInfo = view;
}

VRK::Net::CaClient* CSessionRoot::ConnectedSession()
{
    return m_world && m_connected ? &m_world->Session : nullptr;
}

VRK::Net::CaClient* CSessionRoot::BeginFirstConnect()
{
    if (!m_world)
        return nullptr;
    m_connected = true;
    return &m_world->Session;
}

void CSessionRoot::LogOut()
{
    if (!m_world)
        return;
    m_world->Session.StopConnection();
    m_world->Net.Broadcast().Stop();
    // The download's buffers are free by now; the next log-in downloads again.
    VRK::Base::ReturnFreeMemoryToSystem();
}

bool CSessionRoot::Shutdown()
{
    if (!m_world)
        return true;
    if (m_seams.CloseTargets)
        m_seams.CloseTargets();

    // The joins run on a thread of their own, so a thread that never ends is reported
    // instead of holding the UI thread for good.
    World* world = m_world.get();
    auto stopped = std::make_shared<std::promise<void>>();
    std::future<void> done = stopped->get_future();
    std::thread stopper([world, stopped] {
        world->Session.EndThreads();
        world->Net.Broadcast().Stop();
        stopped->set_value();
    });
    if (done.wait_for(m_options.StopWait) != std::future_status::ready) {
        const std::string text = "Session threads did not end within " + std::to_string(m_options.StopWait.count()) +
                                 " ms; the session's objects are kept.";
        VRK::Util::CVRKLog::Log(text.c_str(), 0, "VRK::KORV::CSessionRoot::Shutdown", __LINE__);
        // The stopper and the threads it waits for still use the world: it is never freed.
        if (m_seams.PositionEngine != nullptr)
            m_seams.PositionEngine->DetachSession();
        stopper.detach();
        (void)m_world.release();
        // The threads may still reach the plug-in host through the sequence's services.
        (void)m_pluginSequenceServices.release();
        (void)m_pluginHost.release();
        (void)m_pluginServices.release();
        return false;
    }
    stopper.join();
    if (m_seams.PositionEngine != nullptr)
        m_seams.PositionEngine->DetachSession();
    m_world.reset();
    return true;
}

VRK::Net::CAccessSession& CSessionRoot::Session() { return m_world->Session; }
VRK::Net::SessionHub& CSessionRoot::Net() { return m_world->Net; }
VRK::Net::DownloadStores& CSessionRoot::Stores() { return m_world->Stores; }
CVRKTrade& CSessionRoot::Trades() { return m_world->Trades; }
CVRKPositionTrade& CSessionRoot::PositionTrades() { return m_world->PositionTrades; }
COrderCtrl& CSessionRoot::Orders() { return m_world->Orders; }
const IContractLookup& CSessionRoot::ContractLookup() { return m_world->LoadedMasters; }
LoginInfo& CSessionRoot::Login() { return m_world->Login; }
VRK::Net::HolidayCalendar& CSessionRoot::Holidays() { return m_world->Holidays; }
VRK::Net::ServerTable& CSessionRoot::Servers() { return m_world->Servers; }
VRK::Net::SessionTables& CSessionRoot::Tables() { return m_world->Tables; }
VRK::Net::UserMasterStore& CSessionRoot::UserMasters() { return m_world->UserMasters; }
VRK::Net::UserExchangePermissionStore& CSessionRoot::Permissions() { return m_world->Permissions; }
VRK::Net::UserContractStore& CSessionRoot::ContractRules() { return m_world->ContractRules; }

std::int32_t CSessionRoot::UserType() const { return m_world ? m_world->UserType.load() : 0; }

VRK::Plugins::CPluginHost& CSessionRoot::PluginHost() { return *m_pluginHost; }

void CSessionRoot::LoadPlugins()
{
    if (!m_pluginHost || m_pluginHost->IsLoaded())
        return;
    const std::string folder = m_options.PluginFolder.empty()
                                   ? VRK::Platform::ApplicationFolder() + "/" + VRK::Net::kPluginFolder
                                   : m_options.PluginFolder;
    VRK::Plugins::CPluginHost::SetCrashFilePath(VRK::Platform::ApplicationFolder() + "/Crash");
    m_pluginHost->LoadPlugins(folder);
    m_pluginHost->MarkLoaded();
}

}  // namespace VRK::KORV
