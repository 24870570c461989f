// The frame's session events: notifications routed to toasts and sounds, the status bar's
// icons, badges and texts, the gateway and session states, error reports, the start-up
// page, the lock screen and its idle check.
#include <QApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <memory>
#include <string>

#include "app/shell_globals.h"
#include "app/events/frame_events.h"
#include "app/events/password_dialogs.h"
#include "app/events/workspace_lock.h"
#include "app/frame/flows/frame_login_services.h"
#include "app/frame/main_frame.h"
#include "app/frame/status/route_notification.h"
#include "app/frame/status/status_bar.h"
#include "app/settings/app_settings.h"
#include "base/app_globals.h"
#include "base/log/vrk_log.h"
#include "net/session/exchange_tables.h"
#include "net/session/session_hub.h"
#include "net/session/window_messages.h"
#include "ui/currency_format.h"
#include "ui/theme/status_grid.h"

namespace VRK::KORV {

namespace {

constexpr int kCommandLockWorkstation = 32936;
constexpr std::uint16_t kPlgStartupPage = 30022;

void Log(const std::string& text, const char* where) { VRK::Util::CVRKLog::Log(text.c_str(), 0, where, __LINE__); }

// Takes a posted pair of heap strings; both are freed when the holders go.
struct TextPair {
    std::unique_ptr<std::string> first;
    std::unique_ptr<std::string> second;
};
TextPair TakeTexts(WPARAM wParam, LPARAM lParam)
{
    return {std::unique_ptr<std::string>(reinterpret_cast<std::string*>(wParam)),
            std::unique_ptr<std::string>(reinterpret_cast<std::string*>(lParam))};
}

}  // namespace

// The frame's side of the lock, the idle filter and the status bar's view. Thread: the UI
// thread, as the frame.
class CMainFrame::EventsHost final : public IWorkspaceLockHost {
public:
    explicit EventsHost(CMainFrame& frame) : m_frame(frame), m_lock(*this), m_filter(m_lock) {}

    bool IsLoggedIn() const override { return m_frame.Globals().g_LoggedIn.load(); }
    void StartIdleTimer() override { m_frame.StartTimer(kTimerIdleLock, m_frame.m_ctx.timings.idleLockMs); }
    void StopIdleTimer() override
    {
        if (QTimer* timer = m_frame.Timer(kTimerIdleLock))
            timer->stop();
    }
    void RunLockScreen() override
    {
        if (m_frame.m_ctx.events == nullptr) {
            Log("no password check to unlock with; the workspace stays open",
                "VRK::KORV::CMainFrame::OnLockWorkstation");
            return;
        }
        DlgLockScreen dialog(m_frame.m_ctx.events->Verifier(), &m_frame);
        m_lockScreen = &dialog;
        dialog.exec();
        m_lockScreen = nullptr;
    }

    CMainFrame& m_frame;
    CWorkspaceLock m_lock;
    CIdleInputFilter m_filter;
    QPointer<DlgLockScreen> m_lockScreen;
};

void CMainFrame::OnCreateEvents()
{
    m_eventsHost = std::make_shared<EventsHost>(*this);
    m_status.AttachView(*this, [this](int id) { OnCommand(static_cast<WPARAM>(id), 0); });
    // Any input to any window of the program counts against the idle time.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(&m_eventsHost->m_filter);
    if (m_ctx.events != nullptr) {
        m_ctx.events->SetMainWindow(this);
        m_ctx.events->StartSounds();
    }
    // A long UAT warning is cut at the pane's edge rather than widening the window.
    if (QLabel* uat = m_status.Pane(kPaneUat))
        uat->setSizePolicy(QSizePolicy::Ignored, uat->sizePolicy().verticalPolicy());
    // The lock panes keep the room of their caption while the key is off.
    for (int pane : {kPaneCaps, kPaneNum, kPaneScroll}) {
        if (QLabel* label = m_status.Pane(pane))
            label->setMinimumWidth(label->fontMetrics().horizontalAdvance(label->text()) + 8);
    }
    UpdateChatPane();
    m_status.View()->UpdateLockKeys();
    // The lock panes follow the keyboard at the clock's pace.
    auto* lockKeys = new QTimer(this);
    connect(lockKeys, &QTimer::timeout, this, [this] {
        if (CStatusBarView* view = m_status.View())
            view->UpdateLockKeys();
    });
    lockKeys->start(m_ctx.timings.clockMs);
}

void CMainFrame::AttachLogFeed()
{
    if (m_ctx.events != nullptr && m_logQueue)
        m_ctx.events->LogFeed().Attach(m_logQueue.get());
}

void CMainFrame::OnCloseEvents()
{
    if (m_eventsHost) {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeEventFilter(&m_eventsHost->m_filter);
    }
    if (m_ctx.events != nullptr) {
        // Before the queue goes: a session thread may still push.
        m_ctx.events->LogFeed().Detach();
        m_ctx.events->CloseStartupPage();
        m_ctx.events->StopSounds();
    }
}

bool CMainFrame::OnEventsCommand(int id)
{
    switch (id) {
    case ID_STATUS_INTERACTIVE:
    case ID_STATUS_BROADCAST:
        ShowConnectionStatusPopup();
        return true;
    case kCommandLockWorkstation:
        OnLockWorkstation();
        return true;
    default:
        return false;
    }
}

// ---- the lock ------------------------------------------------------------------------------

void CMainFrame::OnLockWorkstation()
{
    if (m_eventsHost)
        m_eventsHost->m_lock.OnLockWorkstation();
}

void CMainFrame::CheckIdleLock()
{
    if (!m_eventsHost || m_ctx.settings == nullptr)
        return;
    m_eventsHost->m_lock.CheckIdleLock(m_ctx.settings->m_nLockWorkSpaceMinutes.load());
    m_bIdleLockShown = m_eventsHost->m_lock.IdleLockShown();
}

// ---- notifications -------------------------------------------------------------------------

void CMainFrame::RouteNotification(const std::string& category, const std::string& text, const std::string& extra)
{
    if (m_ctx.events != nullptr)
        m_ctx.events->RouteNotification(category, text, extra);
    else if (!category.empty())
        Log(category + ": " + text, "VRK::KORV::CMainFrame::RouteNotification");
}

LRESULT CMainFrame::OnSessionNotification(WPARAM wParam, LPARAM lParam)
{
    // Posted or sent, the handler frees both strings.
    TextPair pair = TakeTexts(wParam, lParam);
    const std::string category = pair.first ? *pair.first : std::string();
    const std::string text = pair.second ? *pair.second : std::string();
    if (m_ctx.events != nullptr)
        RouteNotification(category, text, {});
    else if (m_ctx.loginServices != nullptr && m_ctx.loginServices->routeNotification)
        m_ctx.loginServices->routeNotification(category, text);
    else
        RouteNotification(category, text, {});
    return 0;
}

LRESULT CMainFrame::OnOrderResponse(WPARAM, LPARAM lParam)
{
    std::unique_ptr<std::any> entry = VRK::Net::TakeOrderEntry(lParam);
    if (m_ctx.orderEvents != nullptr && entry)
        m_ctx.orderEvents->OnOrderResponse(*entry);
    else
        m_mailbox.TellOnce("order events have no resend map here", "VRK::KORV::CMainFrame::OnOrderResponse");
    return 0;
}

LRESULT CMainFrame::OnReplayOrders(WPARAM, LPARAM)
{
    if (m_ctx.orderEvents == nullptr || m_ctx.login == nullptr) {
        m_mailbox.TellOnce("order replays have no resend map here", "VRK::KORV::CMainFrame::OnReplayOrders");
        return 0;
    }
    const std::string server = m_ctx.net != nullptr ? m_ctx.net->GetSelectedServer() : std::string();
    m_ctx.orderEvents->ReplayOrders(server, m_ctx.login->GetLoginId());
    return 0;
}

// The frame keeps nothing of a trade event, so a replay of the user's trades changes nothing.
LRESULT CMainFrame::OnReplayTrades(WPARAM, LPARAM) { return 0; }

// ---- the status bar ------------------------------------------------------------------------

void CMainFrame::OnChat()
{
    SendPlugin(kPlgShowChat, false);
    // The chat window is open: its waiting messages count as read.
    m_status.SetChatBadge(0);
}

void CMainFrame::UpdateChatPane()
{
    m_status.ShowChatPane(m_ctx.chatEnabled && m_ctx.chatEnabled());
}

void CMainFrame::ClearErrorReportPane()
{
    const std::int32_t userType = m_ctx.userType ? m_ctx.userType() : 0;
    m_status.ClearErrorReports(m_ctx.errorReportsEnabled && m_ctx.errorReportsEnabled(), userType != kUserTypeBranch);
}

LRESULT CMainFrame::OnClearErrorReportPane(WPARAM, LPARAM)
{
    ClearErrorReportPane();
    return 0;
}

void CMainFrame::ShowConnectionStatusPopup()
{
    if (!Globals().g_LoggedIn.load())
        return;
    if (QWidget* open = m_statusPopup.data()) {
        open->show();
        return;
    }
    ShowConnectionStatus();
}

LRESULT CMainFrame::UpdateAccessGatewayIcon(WPARAM, LPARAM)
{
    std::vector<std::string> gateways;
    std::map<std::string, std::int32_t> states;
    const bool inUse = m_ctx.accessGateways ? m_ctx.accessGateways(gateways, states) : false;
    if (const std::optional<int> icon = GatewayIcon(inUse, gateways, states))
        m_status.SetInteractiveIcon(*icon);
    return 0;
}

LRESULT CMainFrame::UpdateBroadcastGatewayIcon(WPARAM, LPARAM)
{
    std::vector<std::string> gateways;
    std::map<std::string, std::int32_t> states;
    const bool inUse = m_ctx.broadcastGateways ? m_ctx.broadcastGateways(gateways, states) : false;
    if (const std::optional<int> icon = GatewayIcon(inUse, gateways, states))
        m_status.SetBroadcastIcon(*icon);
    return 0;
}

LRESULT CMainFrame::UpdateSessionIcons(WPARAM, LPARAM)
{
    std::int32_t state = 0;
    const bool found = m_ctx.sessionState && m_ctx.sessionState(state);
    const StatusIconChange change = SessionStateIcons(found, state);
    if (change.interactive)
        m_status.SetInteractiveIcon(*change.interactive);
    if (change.broadcast)
        m_status.SetBroadcastIcon(*change.broadcast);
    if (found)
        ShowConnectionText();
    return 0;
}

void CMainFrame::ShowConnectionText()
{
    if (m_ctx.connectionText)
        m_status.ShowConnectionText(m_ctx.connectionText());
}

void CMainFrame::ClearConnectionText()
{
    m_status.ClearConnectionText();
}

LRESULT CMainFrame::OnBroadcastState(WPARAM wParam, LPARAM)
{
    const bool exists = m_ctx.broadcastClientExists && m_ctx.broadcastClientExists();
    m_status.SetBroadcastIcon(BroadcastStateIcon(exists, static_cast<std::int32_t>(wParam)));
    return 0;
}

LRESULT CMainFrame::OnLoginAccepted(WPARAM, LPARAM)
{
    m_status.SetInteractiveIcon(kStatusIconConnected);
    LoginFlow().OnLoginAccepted();
    // Logged in from the accepted reply until the session closes.
    Globals().g_LoggedIn = true;
    Globals().g_AutoLogin = true;
    if (m_ctx.loginServices != nullptr && m_ctx.loginServices->loginAccepted)
        m_ctx.loginServices->loginAccepted();
    return 0;
}

void CMainFrame::OnLoggedOutEvents()
{
    if (m_ctx.events != nullptr)
        m_ctx.events->OnLoggedOut();
}

LRESULT CMainFrame::OnUatWarning(WPARAM, LPARAM)
{
    const std::set<std::string> names = m_ctx.net != nullptr ? m_ctx.net->UatConnections.Copy() : std::set<std::string>{};
    m_status.ShowUatWarning(UatWarningText(names));
    return 0;
}

LRESULT CMainFrame::OnErrorReportRecord(WPARAM wParam, LPARAM lParam)
{
    const auto* record = reinterpret_cast<const VRK::Net::ErrorReportRecord*>(lParam);
    if (m_ctx.errorReportRecord) {
        // The store counts new failed reports and says how many wait unread.
        const int unread = m_ctx.errorReportRecord(record);
        if (unread > 0)
            m_status.SetErrorReportBadge(unread);
        m_status.SetUnreadErrorReports(unread);
    } else {
        m_mailbox.TellOnce("error-report records have no store here", "VRK::KORV::CMainFrame::OnErrorReportRecord");
    }
    VRK::Net::DeleteErrorReportRecord(wParam, lParam);
    return 0;
}

LRESULT CMainFrame::OnStartUpPage(WPARAM, LPARAM)
{
    if (m_ctx.events != nullptr)
        m_ctx.events->ShowStartupPage(this);
    else if (m_ctx.loginServices != nullptr && m_ctx.loginServices->showStartupPage)
        m_ctx.loginServices->showStartupPage();
    SendPlugin(kPlgStartupPage, false);
    return 0;
}

LRESULT CMainFrame::OnUseBalanceRefresh(WPARAM, LPARAM)
{
    // The clock's throttle asks again; the button shows the total the server sent.
    m_bBalanceRefreshPending = true;
    if (m_ctx.net != nullptr)
        m_dUseBalance = m_ctx.net->UseBalanceTotal.load();
    QToolButton* button = FigureButton(kButtonUseBalance);
    if (button == nullptr)
        return 0;
    button->setText(QString::fromStdString(VRK::UI::FormatCurrency(&m_dUseBalance, FigureFormat())));
    if (m_wndMenuBar != nullptr)
        m_wndMenuBar->adjustSize();
    return 0;
}

}  // namespace VRK::KORV
