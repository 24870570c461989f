#pragma once
// The composition root of the sessions: the one place that builds the access session, its
// tables, stores and SessionHub (with the broadcast client's owner), hands each its
// collaborators, and tears them down in order. Everything process-wide stays outside:
// the logs, the crash handler, the cipher keys, the code tables and the reject reasons, all
// read-only once the program has started. config.ini's [COMMON] switches come in the
// options.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/access/message_sequence.h"
#include "net/transport/high_p_socket.h"

namespace VRK::KORV {
class CNetPositionManager;
class CVRKTrade;
class CVRKPositionTrade;
class COrderCtrl;
class IContractLookup;
class IManualTradeStore;
class INetPositionEngine;
class LoginInfo;
}  // namespace VRK::KORV
namespace VRK::Platform {
class IMessageTarget;
}
namespace VRK::Plugins {
class CPluginHost;
class IPluginFrameServices;
}  // namespace VRK::Plugins
namespace VRK::Net {
class CAccessSession;
class CaClient;
class IBrokerInfoView;
class IForgotPasswordDialog;
class IStartupProgressSink;
class IPluginDispatch;
struct LogQueueItem;
class IServerMessagePlugins;
struct LoginState;
class ISequenceServices;
class SecondFactorAnswers;
class SessionHub;
class SessionTables;
class UserContractStore;
class UserMasterStore;
class UserExchangePermissionStore;
}  // namespace VRK::Net

namespace VRK::KORV {

// What the higher subsystems lend the sessions. Each may be null (tests); the sessions then
// do without it.
struct SessionRootSeams {
    VRK::Platform::IMessageTarget* MainFrame = nullptr;  // the session's owner window
    VRK::Net::IStartupProgressSink* StartupPage = nullptr;  // the start-up page's steps
    VRK::Net::ISequenceServices* Services = nullptr;   // null: the plug-in host's pairs only
    VRK::Net::SecondFactorAnswers* Answers = nullptr;  // null: no answer goes with 210 or 202
    INetPositionEngine* Positions = nullptr;
    // The net-position engine: lent this world (broadcast client, masters, trade store)
    // for its life, fed the trades (unless Positions names another) and the server's
    // position messages.
    CNetPositionManager* PositionEngine = nullptr;
    IManualTradeStore* ManualTrades = nullptr;
    VRK::Net::IPluginDispatch* PluginHost = nullptr;     // quotes and depth to plug-ins
    VRK::Net::IServerMessagePlugins* Plugins = nullptr;  // server messages to plug-ins
    // The main frame's part of what the plug-in host needs (chat pane, accelerator table,
    // timers, saved shortcuts, password check); null: the host does without them.
    VRK::Plugins::IPluginFrameServices* PluginFrame = nullptr;
    // The session's order entries and position-trade copies, for the main frame's log
    // queue; called on the session's work-pool thread. Unset: nothing is queued.
    std::function<void(std::unique_ptr<VRK::Net::LogQueueItem>)> PushEvent;
    // Closes the shell's message targets, so that a worker waiting in a Send is answered
    // and can be joined. Runs first in Shutdown.
    std::function<void()> CloseTargets;
};

struct SessionRootOptions {
    std::string StoreFolder;    // where the record stores lie; empty: the application folder
    std::string ConfigIniPath;  // empty: the settings folder's config.ini
    std::string PluginFolder;   // empty: "Plugin" under the application folder
    VRK::Net::SequenceSettings Settings;
    // The access line's heart-beat watch; unset: the session's own periods.
    std::optional<VRK::Net::HeartBeatTiming> HeartBeat;
    // How long Shutdown waits for the session's and the broadcast client's threads.
    std::chrono::milliseconds StopWait{10'000};
};

// Thread: built, driven and destroyed on the UI thread; the session's own threads reach
// the objects it owns through the pointers it handed out, each guarded by its own lock.
// The world below is replaced only by Shutdown, after every thread that uses it has ended.
class CSessionRoot {
public:
    CSessionRoot(SessionRootSeams seams, SessionRootOptions options);
    ~CSessionRoot();
    CSessionRoot(const CSessionRoot&) = delete;
    CSessionRoot& operator=(const CSessionRoot&) = delete;

    // Logs in (the first time) or in again (the same session, on the login record's host):
    // the login id goes to the trade stores before any trade is read. False after Shutdown.
    bool LogIn(const std::string& loginId, const std::string& password, const std::string& hostAddress);
    // Closes the access line and stops the broadcast client; tables and stores stay.
    void LogOut();
    // Targets closed, the session's and the broadcast client's threads stopped and joined
    // (bounded by StopWait), then every object deleted, the session first. False when a
    // thread did not end in time: its objects are then left alive, never deleted under it.
    bool Shutdown();
    bool IsShutDown() const { return m_world == nullptr; }

    // ---- what the shell reads (valid until Shutdown)
    VRK::Net::CAccessSession& Session();
    VRK::Net::SessionHub& Net();
    VRK::Net::DownloadStores& Stores();
    CVRKTrade& Trades();
    CVRKPositionTrade& PositionTrades();
    COrderCtrl& Orders();
    // The security masters that are not loading (the manual trades' contract lookup).
    const IContractLookup& ContractLookup();
    LoginInfo& Login();
    VRK::Net::HolidayCalendar& Holidays();
    VRK::Net::ServerTable& Servers();
    VRK::Net::SessionTables& Tables();
    // ---- the user tables the plug-ins' host functions read (valid until Shutdown)
    VRK::Net::UserMasterStore& UserMasters();
    VRK::Net::UserExchangePermissionStore& Permissions();
    // The contract rules that answer the plug-ins' contract queries (32107).
    VRK::Net::UserContractStore& ContractRules();
    // ---- the log-in dialogs' part (valid until Shutdown)
    VRK::Net::LoginState& LoginFlags();
    // The run's forgotten-password dialog, which every session's handlers reach.
    void SetForgotPasswordDialog(VRK::Net::IForgotPasswordDialog* dialog);
    // The run's broker information view (a long-lived proxy to whichever dialog is open),
    // which the session's handlers call on its work-pool thread; null: none.
    void SetBrokerInfoView(VRK::Net::IBrokerInfoView* view);
    // The session as the log-in dialogs start it themselves (the forgotten-password steps):
    // null until it has connected once; BeginFirstConnect counts it connected and returns it
    // for the caller to connect.
    VRK::Net::CaClient* ConnectedSession();
    VRK::Net::CaClient* BeginFirstConnect();
    // The session has been connected once (later log-ins reconnect it).
    bool Connected() const { return m_connected; }
    // The logged-in user's type (0 before a log-in; 0 after Shutdown).
    std::int32_t UserType() const;

    // ---- the plug-in host (lives as long as the root: plug-ins are never unloaded)
    VRK::Plugins::CPluginHost& PluginHost();
    // The main frame's WM_LOAD_PLUGINS: loads "Plugin/*.so" once per process; later calls
    // do nothing. UI thread.
    void LoadPlugins();

private:
    struct World;
    class PluginServices;

    SessionRootSeams m_seams;
    SessionRootOptions m_options;
    // Declared before the world, so they outlive every thread of the session.
    std::unique_ptr<PluginServices> m_pluginServices;
    std::unique_ptr<VRK::Plugins::CPluginHost> m_pluginHost;
    // The sequence's services when the shell lends none: the plug-ins' download pairs.
    std::unique_ptr<VRK::Net::ISequenceServices> m_pluginSequenceServices;
    std::unique_ptr<World> m_world;
    bool m_connected = false;  // the session has been connected once
};

}  // namespace VRK::KORV
