#pragma once
// What the program lends the main frame (MainFrameContext) and what the positions engine and
// the plug-in host do for it (IMainFrameHooks), apart from the frame so that its
// collaborators read the part they need without the frame's own header.

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/frame/frame_rules.h"
#include "platform/message_target.h"
#include "positions/position_totals.h"

class QWidget;

namespace VRK::Base {
class CTagValueMessage;
}
namespace VRK::Net {
class SessionHub;
struct ErrorReportRecord;
class SessionTables;
class IPluginDispatch;
}  // namespace VRK::Net
namespace VRK::UI {
class CKORVUDockingControlBar;
class IMessageBox;
}  // namespace VRK::UI

namespace VRK::KORV {

class LoginInfo;
class AppSettings;
class CAppGlobals;
struct FrameLoginServices;
struct SelectorServices;
class CFrameEvents;
class COrderEventSink;
class CShortcutTables;

// ---- command ids of the frame
inline constexpr int kCommandChat = 35040;
inline constexpr int kCommandErrorReport = 35077;
inline constexpr int kCommandUseBalance = 35062;
// "&Tools" > "Application Theme".
inline constexpr int kCommandApplicationTheme = 32920;
inline constexpr int kCommandAccessProperty = 35044;
// Menu-bar figure buttons: M2M, buy quantity, sell quantity, net quantity, use balance.
inline constexpr int kButtonM2M = 32982;
inline constexpr int kButtonBuyQty = 35056;
inline constexpr int kButtonSellQty = 35055;
inline constexpr int kButtonNetQty = 33117;
inline constexpr int kButtonUseBalance = 35061;
// Bar ids.
inline constexpr int kMenuBarId = 59398;
inline constexpr int kStatusBarId = 59393;
inline constexpr int kInsertScriptBarId = 538;

// ---- plug-in messages the frame sends (tag 10002)
inline constexpr std::uint16_t kPlgRegisterWindow = 32021;
inline constexpr std::uint16_t kPlgStopStrategies = 30032;
inline constexpr std::uint16_t kPlgShowChat = 32061;
inline constexpr std::uint16_t kPlgThemeChanged = 30019;

// The order buttons the menu bar carries for trading user types (2 and 3).
inline constexpr int kCommandCancelAll = 33145;
inline constexpr int kCommandStopAll = 33094;

// The frame's timers' periods; tests shorten them.
struct FrameTimings {
    int clockMs = kClockPeriodMs;
    int idleLockMs = kIdleLockPeriodMs;
    int drainMs = kDrainPeriodMs;
    int spareMs = kSparePeriodMs;
};

// What the positions engine and the plug-in host do for the frame; the program's
// CPositionFrameHooks answers them. Thread: UI.
class IMainFrameHooks {
public:
    virtual ~IMainFrameHooks() = default;
    // The positions engine's running totals.
    virtual PositionTotals GetPositionTotals() = 0;
    // The queued end-of-day carries (WM_NETPOSITION_RECALC).
    virtual void ProcessPendingEOD() = 0;
    // The plug-in host's message entry: 0 when a plug-in took the message.
    virtual int HandlePluginData(VRK::Base::CTagValueMessage& message) = 0;
    virtual void OnPluginTimer(int id) = 0;
    virtual bool PluginsLoaded() = 0;
    // The plug-in inventory at creation.
    virtual void InitializePluginInventory() = 0;
    // Cancels every order of the logged-in user and sends what waits.
    virtual void CancelLoginOrders() = 0;
    // The modeless breach window.
    virtual void ShowBreachMessage(const std::string& text) = 0;
};

// What the session shows the frame's status bar, title and menus; the program's
// CProgramFrameSession answers over the sessions' root. Thread: UI.
class IFrameSessionView {
public:
    virtual ~IFrameSessionView() = default;
    virtual std::int32_t UserType() = 0;
    // The login reply's display text (55119).
    virtual std::string AccountText() = 0;
    // The access session's status text.
    virtual std::string ConnectionText() = 0;
    // False: no session of the user.
    virtual bool SessionState(std::int32_t& state) = 0;
    // A Branch user's error reports.
    virtual bool ErrorReportsEnabled() = 0;
    // The gateway lists, their states and whether each list is in use.
    virtual bool AccessGateways(std::vector<std::string>& gateways, std::map<std::string, std::int32_t>& states) = 0;
    virtual bool BroadcastGateways(std::vector<std::string>& gateways, std::map<std::string, std::int32_t>& states) = 0;
};

// What the program's application, stores and switches answer the frame; the program's
// CProgramFrameState answers. Thread: UI.
class IFrameProgramState {
public:
    virtual ~IFrameProgramState() = default;
    // The application's nested loops (N).
    virtual int PumpDepth() = 0;
    // A chat plug-in registered.
    virtual bool ChatEnabled() = 0;
    // The report store behind WM_ERROR_REPORT_RECORD: the unread count to show (a null
    // record: the download ended).
    virtual int ErrorReportRecord(const VRK::Net::ErrorReportRecord* record) = 0;
    virtual std::string WorkspacePath() = 0;
    virtual std::string BrokerName() = 0;
    // The "LocalTrade" switch's owner, told of the settings sheet's change.
    virtual void SwitchLocalTrade(bool on) = 0;
};

// The "Local Trade" bar with its trade book; the program's CProgramLocalTradeBar makes it.
// Thread: UI.
class ILocalTradeBarMaker {
public:
    virtual ~ILocalTradeBarMaker() = default;
    virtual VRK::UI::CKORVUDockingControlBar* MakeLocalTradeBar(QWidget* parent) = 0;
};

// What the frame is given. Pointers may be null in tests; the frame then does without.
struct MainFrameContext {
    std::string configIni;
    LoginInfo* login = nullptr;
    VRK::Net::SessionHub* net = nullptr;
    const VRK::Net::SessionTables* tables = nullptr;  // the connection pop-up's exchanges
    VRK::Net::IPluginDispatch* dispatch = nullptr;    // consumers of the drained quotes
    VRK::Platform::IMessageTarget* target = nullptr;  // the frame's own role target
    VRK::UI::IMessageBox* messageBox = nullptr;
    IMainFrameHooks* hooks = nullptr;  // null: no totals, no plug-ins (tests)
    AppSettings* settings = nullptr;   // null: no settings entries (tests)
    CAppGlobals* globals = nullptr;    // the log-in flags, folder, plug-in bars; null: the frame's own
    IFrameSessionView* session = nullptr;    // null: user type 0, no texts, no gateways (tests)
    IFrameProgramState* program = nullptr;   // null: depth 1, no chat, no reports, no switch (tests)
    ILocalTradeBarMaker* localTradeBar = nullptr;  // null: a bar without a trade book
    std::function<std::tm()> localTime;      // the server-corrected local time; empty: the system's
    bool loadShortcuts = false;                   // the program's shortcut profiles at creation
    CShortcutTables* shortcuts = nullptr;         // the program's tables they load into
    FrameTimings timings;
    // The mailbox's and the log-in's collaborators; null: the frame logs and does without.
    FrameLoginServices* loginServices = nullptr;
    // The contract selector's host calls (master, plug-in host); null: boxes without them.
    SelectorServices* selector = nullptr;
    // The session events' pieces (routing, sounds, toasts, password check, start-up page)
    // and the frame's order events; null: the frame logs and does without.
    CFrameEvents* events = nullptr;
    COrderEventSink* orderEvents = nullptr;
};

// The session's user type; 0 without a session view (tests).
inline std::int32_t ContextUserType(const MainFrameContext& ctx)
{
    return ctx.session != nullptr ? ctx.session->UserType() : 0;
}

// A plug-in notice (tag 10002 = code, and tag 5004 when flag is given) through the hooks:
// the host's answer, 0 when a plug-in took it; 1 without hooks (tests), where none can.
int SendPluginNotice(IMainFrameHooks* hooks, std::uint16_t code, std::optional<std::uint8_t> flag = std::nullopt);

// A question box of the frame's parts (question icon; the restart's two captions for the
// custom kind): the pressed id; escapeId is what Esc answers (0: the kind's rule). Without
// a box nothing can be asked, and Yes stands.
int AskFrameQuestion(VRK::UI::IMessageBox* box, QWidget* owner, const std::string& caption, const std::string& text,
                     int kind, std::uint32_t style = 0, int escapeId = 0);

}  // namespace VRK::KORV
