// The frame's handlers in its mailbox (CFrameMailbox routes them by number), the commands
// the frame takes before plug-ins and the focus, and the frame's own command map.
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QToolBar>
#include <memory>
#include <string>

#include "app/shell_globals.h"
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
#include "base/log/vrk_log.h"
#include "net/session/exchange_tables.h"
#include "net/session/window_messages.h"
#include "ui/message_box.h"

namespace VRK::KORV {

namespace {

constexpr int kCommandCustomize = 35000;
constexpr int kCommandAbout = 57664;
constexpr int kCommandInsertScript = 538;
constexpr int kCommandBroadcast = 33110;

}  // namespace

void CMainFrame::FillMessageMap(CFrameMailbox& mailbox)
{
    namespace N = VRK::Net;
    const auto on = [this, &mailbox](std::uint32_t message, LRESULT (CMainFrame::*handler)(WPARAM, LPARAM)) {
        mailbox.Add(message, [this, handler](WPARAM wParam, LPARAM lParam) { return (this->*handler)(wParam, lParam); });
    };
    mailbox.Add(N::WM_SESSION_CLOSED, [this](WPARAM wParam, LPARAM lParam) {
        // The session's use-balance reply will not come.
        Commands().OnDisconnect();
        return OnSessionClosed(wParam, lParam);
    });
    on(N::WM_SESSION_NOTIFICATION, &CMainFrame::OnSessionNotification);
    on(N::WM_CLEAR_ERROR_REPORT_PANE, &CMainFrame::OnClearErrorReportPane);
    on(N::WM_BROADCAST_START, &CMainFrame::OnBroadcastStart);
    on(N::WM_BROADCAST_CONNECTED, &CMainFrame::OnBroadcastConnected);
    on(N::WM_ACCESS_GATEWAY_STATE, &CMainFrame::UpdateAccessGatewayIcon);
    on(N::WM_BROADCAST_GATEWAY_STATE, &CMainFrame::UpdateBroadcastGatewayIcon);
    on(N::WM_SESSION_STATE_CHANGED, &CMainFrame::UpdateSessionIcons);
    on(N::WM_LOGIN_ACCEPTED, &CMainFrame::OnLoginAccepted);
    on(N::WM_SHOW_LOGIN_DIALOG, &CMainFrame::OnShowLoginDialog);
    mailbox.Add(N::WM_LOGIN_REFUSED, [this](WPARAM, LPARAM) -> LRESULT {
        LoginFlow().OnLoginRefused();
        return 0;
    });
    on(N::WM_SHOW_STARTUP_PAGE, &CMainFrame::OnStartUpPage);
    on(N::WM_LOGIN_COMPLETED, &CMainFrame::OnLoginCompleted);
    on(N::WM_ACCESS_PROPERTY_CHANGED, &CMainFrame::OnAccessPropertyChanged);
    on(N::WM_USE_BALANCE_REFRESH, &CMainFrame::OnUseBalanceRefresh);
    on(N::WM_UAT_WARNING, &CMainFrame::OnUatWarning);
    on(N::WM_ERROR_REPORT_RECORD, &CMainFrame::OnErrorReportRecord);
    on(N::WM_NETPOSITION_RECALC, &CMainFrame::OnNetPositionRecalc);
    on(N::WM_RMS_SQUARE_UP, &CMainFrame::OnRmsSquareUp);
    on(N::WM_ORDER_RESPONSE, &CMainFrame::OnOrderResponse);
    on(WM_REPLAY_ORDERS, &CMainFrame::OnReplayOrders);
    on(WM_REPLAY_TRADES, &CMainFrame::OnReplayTrades);
    on(N::WM_RESTART_PROMPT, &CMainFrame::OnRestartPrompt);
    mailbox.Add(WM_CLOSE_DOCKING_BAR, [this](WPARAM, LPARAM lParam) -> LRESULT {
        m_layout->OnCloseDockingBar(static_cast<std::uint64_t>(lParam));
        return 0;
    });
}

LRESULT CMainFrame::OnWindowMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    return m_mailbox.Deliver(message, wParam, lParam);
}

// ---- handlers of the session's events ---------------------------------------------------

LRESULT CMainFrame::OnBroadcastConnected(WPARAM wParam, LPARAM lParam)
{
    // The broadcast lamp follows the connection; its gateways, once listed, refine it.
    m_status.SetBroadcastIcon(kStatusIconConnected);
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
    if (pane == nullptr || !m_closeFlow.Services().accessProperties)
        return 0;
    const std::uint32_t id = static_cast<std::uint32_t>(wParam);
    const std::map<std::uint32_t, VRK::Net::AccessPropertyRecord> records = m_closeFlow.Services().accessProperties();
    const auto found = records.find(id);
    if (found == records.end())
        return 0;
    const VRK::Net::AccessPropertyRecord& record = found->second;
    KORV::OnAccessPropertyChanged(*pane, id, record.ValueType, AccessPropertyValueText(record), record.Field5029 == 1);
    return 0;
}

// ---- commands ------------------------------------------------------------------------------

bool CMainFrame::OnCommand(WPARAM wParam, LPARAM lParam) { return m_mailbox.RouteCommand(wParam, lParam); }

bool CMainFrame::OnFirstCommand(WPARAM wParam)
{
    const int id = static_cast<int>(wParam & 0xFFFF);
    if (id == kCommandCustomize) {
        m_layout->OnCustomize();
        return true;
    }
    if (id == kCommandAbout) {
        OnAbout();
        return true;
    }
    if (id == kCommandInsertScript) {
        if (((wParam >> 16) & 0xFFFF) != 0) {
            OnInsertScript();  // the accelerator
        } else if (QToolBar* bar = m_layout->InsertScriptBar(); bar != nullptr) {
            bar->setVisible(!bar->isVisible());
            if (bar->isVisible())
                bar->activateWindow();
        }
        return true;
    }
    return false;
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
        m_layout->OnCustomize();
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
        m_mailbox.TellOnce("command " + std::to_string(id) + " has no handler here", "VRK::KORV::CMainFrame::OnMapCommand");
        return false;
    }
}

void CMainFrame::OnAbout() { Commands().OnAbout(); }

}  // namespace VRK::KORV
