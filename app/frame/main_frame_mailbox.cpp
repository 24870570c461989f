// The frame's mailbox: every message the sessions post or send reaches its handler here by
// number, with the payload rule of net/window_messages.h; and the command router in front
// of the frame's command map.
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QToolBar>
#include <atomic>
#include <memory>
#include <string>

#include "app/app_globals.h"
#include "app/frame/commands/access_property_items.h"
#include "app/frame/commands/command_ids.h"
#include "app/frame/commands/command_window.h"
#include "app/frame/commands/frame_commands.h"
#include "app/frame/layout/frame_layout_rules.h"
#include "app/frame/flows/frame_login_services.h"
#include "app/frame/commands/global_property_command.h"
#include "app/frame/main_frame.h"
#include "app/frame/layout/property_bar.h"
#include "app/frame/status/route_notification.h"
#include "app/frame/layout/selector_bar.h"
#include "app/frame/status/status_bar_rules.h"
#include "base/vrk_log.h"
#include "net/exchange_tables.h"
#include "net/window_messages.h"
#include "ui/message_box.h"

namespace VRK::KORV {

namespace {

constexpr int kCommandCustomize = 35000;
constexpr int kCommandAbout = 57664;
constexpr int kCommandInsertScript = 538;
constexpr int kCommandBroadcast = 33110;

// The run-time part of the map: built once per process.
std::atomic<bool> g_messageMapBuilt{false};

// Takes a posted pair of heap strings; both are freed when the holders go.
struct TextPair {
    std::unique_ptr<std::string> first;
    std::unique_ptr<std::string> second;
};
TextPair TakeTextPair(WPARAM wParam, LPARAM lParam)
{
    return {std::unique_ptr<std::string>(reinterpret_cast<std::string*>(wParam)),
            std::unique_ptr<std::string>(reinterpret_cast<std::string*>(lParam))};
}

void Log(const std::string& text, const char* where) { VRK::Util::CVRKLog::Log(text.c_str(), 0, where, __LINE__); }

}  // namespace

bool CMainFrame::BuildMessageMap()
{
    bool expected = false;
    return g_messageMapBuilt.compare_exchange_strong(expected, true);
}

void CMainFrame::TellOnce(const std::string& what, const char* where)
{
    static std::map<std::string, bool> told;
    if (told[what])
        return;
    told[what] = true;
    Log(what, where);
}

LRESULT CMainFrame::OnWindowMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    BuildMessageMap();
    ++m_handledMessages[message];
    namespace N = VRK::Net;
    switch (message) {
    case N::WM_SESSION_CLOSED:
        // The session's use-balance reply will not come.
        Commands().OnDisconnect();
        return OnSessionClosed(wParam, lParam);
    case N::WM_SESSION_NOTIFICATION:
        return OnSessionNotification(wParam, lParam);
    case N::WM_CLEAR_ERROR_REPORT_PANE:
        return OnClearErrorReportPane(wParam, lParam);
    case N::WM_BROADCAST_START:
        return OnBroadcastStart(wParam, lParam);
    case N::WM_BROADCAST_CONNECTED:
        return OnBroadcastConnected(wParam, lParam);
    case N::WM_ACCESS_GATEWAY_STATE:
        return UpdateAccessGatewayIcon(wParam, lParam);
    case N::WM_BROADCAST_GATEWAY_STATE:
        return UpdateBroadcastGatewayIcon(wParam, lParam);
    case N::WM_SESSION_STATE_CHANGED:
        return UpdateSessionIcons(wParam, lParam);
    case N::WM_LOGIN_ACCEPTED:
        return OnLoginAccepted(wParam, lParam);
    case N::WM_SHOW_LOGIN_DIALOG:
        return OnShowLoginDialog(wParam, lParam);
    case N::WM_LOGIN_REFUSED:
        LoginFlow().OnLoginRefused();
        return 0;
    case N::WM_LOAD_PLUGINS:
        return OnLoadPlugins(wParam, lParam);
    case N::WM_PLUGIN_UPDATE_LIST:
        return OnPluginUpdateList(wParam, lParam);
    case N::WM_SHOW_STARTUP_PAGE:
        return OnStartUpPage(wParam, lParam);
    case N::WM_LOGIN_COMPLETED:
        return OnLoginCompleted(wParam, lParam);
    case N::WM_ACCESS_PROPERTY_CHANGED:
        return OnAccessPropertyChanged(wParam, lParam);
    case N::WM_MANUAL_TRADE_ADD:
        return OnManualTradeAdd(wParam, lParam);
    case N::WM_MANUAL_TRADE_CHANGE:
        return OnManualTradeChange(wParam, lParam);
    case N::WM_USE_BALANCE_REFRESH:
        return OnUseBalanceRefresh(wParam, lParam);
    case N::WM_UAT_WARNING:
        return OnUatWarning(wParam, lParam);
    case N::WM_ERROR_REPORT_RECORD:
        return OnErrorReportRecord(wParam, lParam);
    case N::WM_NETPOSITION_RECALC:
        return OnNetPositionRecalc(wParam, lParam);
    case N::WM_RMS_SQUARE_UP:
        return OnRmsSquareUp(wParam, lParam);
    case N::WM_SHOW_MESSAGE_BOX:
        return OnShowMessageBox(wParam, lParam);
    case N::WM_SHOW_SECOND_FACTOR:
        return OnShowSecondFactor(wParam, lParam);
    case N::WM_ORDER_RESPONSE:
        return OnOrderResponse(wParam, lParam);
    case WM_REPLAY_ORDERS:
        return OnReplayOrders(wParam, lParam);
    case WM_REPLAY_TRADES:
        return OnReplayTrades(wParam, lParam);
    case N::WM_RESTART_PROMPT:
        return OnRestartPrompt(wParam, lParam);
    case WM_CLOSE_DOCKING_BAR:
        return OnCloseDockingBar(wParam, lParam);
    default:
        break;
    }
    // A number without a handler here: a handler-owned payload is freed, so nothing leaks.
    --m_handledMessages[message];
    const VRK::Net::WindowMessageRule* rule = VRK::Net::FindWindowMessageRule(message);
    TellOnce("no handler for window message " + (rule != nullptr ? std::string(rule->Name) : std::to_string(message)),
             "VRK::KORV::CMainFrame::OnWindowMessage");
    VRK::Net::FreeUntakenPayload(message, wParam, lParam);
    return 0;
}

// ---- handlers of the session's events ---------------------------------------------------

LRESULT CMainFrame::OnShowInfoBox(WPARAM wParam, LPARAM lParam)
{
    TextPair pair = TakeTextPair(wParam, lParam);
    if (m_ctx.messageBox != nullptr && pair.first && pair.second) {
        VRK::UI::MessageBoxRequest request;
        request.caption = *pair.first;
        request.text = *pair.second;
        request.iconKind = VRK::UI::MB_ICON_KIND_INFORMATION;
        m_ctx.messageBox->Show(this, request);
    }
    return 0;
}

LRESULT CMainFrame::OnFreePayload(WPARAM, LPARAM)
{
    TellOnce("OnFreePayload: no sender posts it", "VRK::KORV::CMainFrame::OnFreePayload");
    return 0;
}

LRESULT CMainFrame::OnBroadcastConnected(WPARAM wParam, LPARAM lParam)
{
    // The broadcast lamp follows the connection; its gateways, once listed, refine it.
    SetBroadcastStatusIcon(kStatusIconConnected);
    UpdateBroadcastGatewayIcon(wParam, lParam);
    if (m_ctx.loginServices != nullptr && m_ctx.loginServices->broadcastConnected)
        m_ctx.loginServices->broadcastConnected();
    return 0;
}

LRESULT CMainFrame::OnShowLoginDialog(WPARAM, LPARAM)
{
    // An open dialog shows its submit mode again; with none open, a re-login opens.
    if (m_ctx.loginServices != nullptr && m_ctx.loginServices->showOpenLoginDialog &&
        m_ctx.loginServices->showOpenLoginDialog())
        return 0;
    OnLogIn();
    return 0;
}

LRESULT CMainFrame::OnAccessPropertyChanged(WPARAM wParam, LPARAM)
{
    // The server changed one value: the pane's item follows while the pane shows the access
    // properties; an id the pane does not hold is dropped.
    CPropertyBar* pane = m_wndPropertyBar ? m_wndPropertyBar->GetPane() : nullptr;
    if (pane == nullptr || !m_closeServices.accessProperties)
        return 0;
    const std::uint32_t id = static_cast<std::uint32_t>(wParam);
    const std::map<std::uint32_t, VRK::Net::AccessPropertyRecord> records = m_closeServices.accessProperties();
    const auto found = records.find(id);
    if (found == records.end())
        return 0;
    const VRK::Net::AccessPropertyRecord& record = found->second;
    KORV::OnAccessPropertyChanged(*pane, id, record.ValueType, AccessPropertyValueText(record), record.Field5029 == 1);
    return 0;
}

LRESULT CMainFrame::OnShowMessageBox(WPARAM wParam, LPARAM)
{
    // Sent: the request stays with the sender.
    const auto* request = reinterpret_cast<const VRK::Net::MessageBoxRequest*>(wParam);
    if (request == nullptr)
        return 0;
    if (m_ctx.messageBox == nullptr) {
        Log(request->caption + ": " + request->text, "VRK::KORV::CMainFrame::OnShowMessageBox");
        return VRK::UI::IDOK;
    }
    VRK::UI::MessageBoxRequest box;
    box.caption = request->caption;
    box.text = request->text;
    box.buttonKind = VRK::UI::MB_KIND_OK;
    return m_ctx.messageBox->Show(nullptr, box);
}

LRESULT CMainFrame::OnShowSecondFactor(WPARAM wParam, LPARAM)
{
    if (m_ctx.loginServices != nullptr && m_ctx.loginServices->answerSecondFactor)
        return m_ctx.loginServices->answerSecondFactor(wParam, this);
    Log("no second-factor dialog to ask with", "VRK::KORV::CMainFrame::OnShowSecondFactor");
    return 0;
}

// ---- commands ------------------------------------------------------------------------------

bool CMainFrame::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const int id = static_cast<int>(wParam & 0xFFFF);
    // A control's notification, or a command inside another one: the map alone.
    if (lParam != 0 || m_bInOnCommand)
        return OnMapCommand(id);
    m_bInOnCommand = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{m_bInOnCommand};

    if (id == kCommandCustomize) {
        OnCustomize();
        return true;
    }
    if (id == kCommandAbout) {
        OnAbout();
        return true;
    }
    if (id == kCommandInsertScript) {
        if (((wParam >> 16) & 0xFFFF) != 0) {
            OnInsertScript();  // the accelerator
        } else if (m_wndInsertScriptBar != nullptr) {
            m_wndInsertScriptBar->setVisible(!m_wndInsertScriptBar->isVisible());
            if (m_wndInsertScriptBar->isVisible())
                m_wndInsertScriptBar->activateWindow();
        }
        return true;
    }
    if (m_ctx.loginServices != nullptr && m_ctx.loginServices->pluginCommand && m_ctx.loginServices->pluginCommand(id))
        return true;
    // The window with the focus and its parents see the command before the frame does.
    for (QWidget* widget = QApplication::focusWidget(); widget != nullptr && widget != this;
         widget = widget->parentWidget()) {
        auto* window = dynamic_cast<ICommandWindow*>(widget);
        if (window == nullptr)
            continue;
        QPointer<QWidget> alive(widget);
        if (window->OnWindowCommand(wParam & 0xFFFF)) {
            if (alive)
                alive->setFocus();
            return true;
        }
    }
    return OnMapCommand(id);
}

bool CMainFrame::OnMapCommand(int id)
{
    switch (id) {
    case kCommandLogIn:
        OnLogIn();
        return true;
    case kCommandLogOut:
        OnLogOut();
        return true;
    case kCommandChat:
        OnChat();
        return true;
    case kCommandUseBalance:
        RequestUseBalance();
        return true;
    case Cmd::kFileNew:
        OnFileNew();
        return true;
    case Cmd::kWorkspaceSave:
        OnWorkspaceSave();
        return true;
    case Cmd::kExit:
        close();
        return true;
    case Cmd::kCancelAll:
        OnCancelAll();
        return true;
    case Cmd::kStopAll:
        OnStopAllStrategies();
        return true;
    case kCommandCustomize:
        OnCustomize();
        return true;
    case kCommandAbout:
        OnAbout();
        return true;
    case kCommandInsertScript:
        OnInsertScript();
        return true;
    case kCommandBroadcast:
        if (m_ctx.loginServices != nullptr && m_ctx.loginServices->showBroadcastStatus)
            m_ctx.loginServices->showBroadcastStatus(this);
        return true;
    case kCommandAccessProperty:
        OnAccessProperty();
        return true;
    default:
        if (OnLookCommand(id) || OnEventsCommand(id))
            return true;
        if (Commands().Execute(id))
            return true;
        TellOnce("command " + std::to_string(id) + " has no handler here", "VRK::KORV::CMainFrame::OnMapCommand");
        return false;
    }
}

void CMainFrame::OnAbout() { Commands().OnAbout(); }

}  // namespace VRK::KORV
