#include "app/frame/status/frame_session_events.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QVBoxLayout>

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/events/frame_events.h"
#include "app/events/password_dialogs.h"
#include "app/events/workspace_lock.h"
#include "app/frame/flows/frame_login_services.h"
#include "app/frame/frame_mailbox.h"
#include "app/frame/main_frame_context.h"
#include "app/frame/status/frame_status_bar.h"
#include "app/frame/status/route_notification.h"
#include "app/frame/status/status_bar.h"
#include "app/frame/status/status_bar_rules.h"
#include "app/settings/app_settings.h"
#include "app/shell_globals.h"
#include "base/app_globals.h"
#include "base/log/vrk_log.h"
#include "base/log/vrk_log_bin.h"
#include "base/session_codes/exchange_tables.h"
#include "base/session_codes/window_messages.h"
#include "net/broadcast/feed_grants.h"
#include "net/broadcast/session_hub.h"
#include "net/orders/log_queue.h"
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
TextPair TakeTexts(CFrameSessionEvents::WPARAM wParam, CFrameSessionEvents::LPARAM lParam)
{
    return {std::unique_ptr<std::string>(reinterpret_cast<std::string*>(wParam)),
            std::unique_ptr<std::string>(reinterpret_cast<std::string*>(lParam))};
}

}  // namespace

// The frame's side of the lock and the idle filter. Thread: the UI thread.
class CFrameSessionEvents::LockHost final : public IWorkspaceLockHost {
public:
    explicit LockHost(CFrameSessionEvents& events) : m_events(events), m_lock(*this), m_filter(m_lock) {}

    bool IsLoggedIn() const override { return m_events.m_parts.globals->g_LoggedIn.load(); }
    void StartIdleTimer() override
    {
        if (m_events.m_parts.owner != nullptr)
            m_events.m_parts.owner->RunIdleTimer(true);
    }
    void StopIdleTimer() override
    {
        if (m_events.m_parts.owner != nullptr)
            m_events.m_parts.owner->RunIdleTimer(false);
    }
    void RunLockScreen() override
    {
        if (m_events.m_ctx.events == nullptr) {
            Log("no password check to unlock with; the workspace stays open",
                "VRK::KORV::CFrameSessionEvents::OnLockWorkstation");
            return;
        }
        DlgLockScreen dialog(m_events.m_ctx.events->Verifier(), &m_events.m_frame);
        m_lockScreen = &dialog;
        dialog.exec();
        m_lockScreen = nullptr;
    }

    CFrameSessionEvents& m_events;
    CWorkspaceLock m_lock;
    CIdleInputFilter m_filter;
    QPointer<DlgLockScreen> m_lockScreen;
};

CFrameSessionEvents::CFrameSessionEvents(Parts parts)
    : m_parts(std::move(parts)), m_frame(*m_parts.frame), m_status(*m_parts.status), m_ctx(*m_parts.context)
{}

CFrameSessionEvents::~CFrameSessionEvents() = default;

void CFrameSessionEvents::Create()
{
    m_lockHost = std::make_unique<LockHost>(*this);
    m_status.AttachView(m_frame, [this](int id) {
        if (m_parts.owner != nullptr)
            m_parts.owner->OnStatusPaneCommand(id);
    });
    // Any input to any window of the program counts against the idle time.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(&m_lockHost->m_filter);
    if (m_ctx.events != nullptr) {
        m_ctx.events->SetMainWindow(&m_frame);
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
    m_status.View()->FollowLockKeys();
}

void CFrameSessionEvents::AttachLogFeed(VRK::Net::CVRKLogQueue* queue)
{
    if (m_ctx.events != nullptr && queue != nullptr)
        m_ctx.events->LogFeed().Attach(queue);
}

void CFrameSessionEvents::Close()
{
    if (m_lockHost) {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeEventFilter(&m_lockHost->m_filter);
    }
    if (m_ctx.events != nullptr) {
        // Before the queue goes: a session thread may still push.
        m_ctx.events->LogFeed().Detach();
        m_ctx.events->CloseStartupPage();
        m_ctx.events->StopSounds();
    }
}

void CFrameSessionEvents::FillMessageMap(CFrameMailbox& mailbox)
{
    namespace N = VRK::Net;
    const auto on = [this, &mailbox](std::uint32_t message, LRESULT (CFrameSessionEvents::*handler)()) {
        mailbox.Add(message, [this, handler](WPARAM, LPARAM) { return (this->*handler)(); });
    };
    mailbox.Add(N::WM_SESSION_NOTIFICATION,
                [this](WPARAM wParam, LPARAM lParam) { return OnSessionNotification(wParam, lParam); });
    mailbox.Add(N::WM_CLEAR_ERROR_REPORT_PANE, [this](WPARAM, LPARAM) -> LRESULT {
        ClearErrorReportPane();
        return 0;
    });
    on(N::WM_BROADCAST_START, &CFrameSessionEvents::OnBroadcastStart);
    on(N::WM_BROADCAST_CONNECTED, &CFrameSessionEvents::OnBroadcastConnected);
    mailbox.Add(N::WM_BROADCAST_STATE, [this](WPARAM wParam, LPARAM) { return OnBroadcastState(wParam); });
    on(N::WM_ACCESS_GATEWAY_STATE, &CFrameSessionEvents::UpdateAccessGatewayIcon);
    on(N::WM_BROADCAST_GATEWAY_STATE, &CFrameSessionEvents::UpdateBroadcastGatewayIcon);
    on(N::WM_SESSION_STATE_CHANGED, &CFrameSessionEvents::UpdateSessionIcons);
    on(N::WM_LOGIN_ACCEPTED, &CFrameSessionEvents::OnLoginAccepted);
    on(N::WM_SHOW_STARTUP_PAGE, &CFrameSessionEvents::OnStartUpPage);
    on(N::WM_UAT_WARNING, &CFrameSessionEvents::OnUatWarning);
    mailbox.Add(N::WM_ERROR_REPORT_RECORD,
                [this](WPARAM wParam, LPARAM lParam) { return OnErrorReportRecord(wParam, lParam); });
}

bool CFrameSessionEvents::OnCommand(int id)
{
    switch (id) {
    case ID_STATUS_INTERACTIVE:
    case ID_STATUS_BROADCAST:
        ShowConnectionStatusPopup();
        return true;
    case kCommandLockWorkstation:
        OnLockWorkstation();
        return true;
    case kCommandChat:
        OnChat();
        return true;
    default:
        return false;
    }
}

// ---- the lock ------------------------------------------------------------------------------

void CFrameSessionEvents::OnLockWorkstation()
{
    if (m_lockHost)
        m_lockHost->m_lock.OnLockWorkstation();
}

void CFrameSessionEvents::CheckIdleLock()
{
    if (!m_lockHost || m_ctx.settings == nullptr)
        return;
    m_lockHost->m_lock.CheckIdleLock(m_ctx.settings->m_nLockWorkSpaceMinutes.load());
    m_idleLockShown = m_lockHost->m_lock.IdleLockShown();
}

void CFrameSessionEvents::FollowIdleLockSetting()
{
    const bool locking = m_ctx.settings != nullptr && m_ctx.settings->m_bLockWorkSpace.load();
    if (m_lockHost)
        m_lockHost->m_lock.SetIdleLockEnabled(locking);
}

// ---- notifications -------------------------------------------------------------------------

void CFrameSessionEvents::RouteNotification(const std::string& category, const std::string& text,
                                            const std::string& extra)
{
    if (m_ctx.events != nullptr)
        m_ctx.events->RouteNotification(category, text, extra);
    else if (!category.empty())
        Log(category + ": " + text, "VRK::KORV::CFrameSessionEvents::RouteNotification");
}

CFrameSessionEvents::LRESULT CFrameSessionEvents::OnSessionNotification(WPARAM wParam, LPARAM lParam)
{
    // Posted or sent, the handler frees both strings.
    TextPair pair = TakeTexts(wParam, lParam);
    const std::string category = pair.first ? *pair.first : std::string();
    const std::string text = pair.second ? *pair.second : std::string();
    if (m_ctx.events != nullptr)
        RouteNotification(category, text, {});
    else if (m_ctx.loginServices != nullptr && m_ctx.loginServices->events != nullptr)
        m_ctx.loginServices->events->Notify(category, text);
    else
        RouteNotification(category, text, {});
    return 0;
}

// ---- the broadcast client ------------------------------------------------------------------

CFrameSessionEvents::LRESULT CFrameSessionEvents::OnBroadcastStart()
{
    if (m_ctx.net == nullptr)
        return 0;
    VRK::Net::CBroadcastOwner& broadcast = m_ctx.net->Broadcast();
    // A running client connects again, and its login follows the connect; otherwise a new
    // client on the address the log-in reply stored.
    if (broadcast.Running()) {
        VRK::Util::CVRKLogBin::Instance().WriteFormat("C", "BCastStart Broadcast send Connect.");
        broadcast.Reconnect();
        return 0;
    }
    const std::string address = m_ctx.net->Broadcast().Endpoints().Address();
    VRK::Util::CVRKLogBin::Instance().WriteFormat("C", "BCastStart : Broadcast Initialize.");
    broadcast.Start(address);
    return 0;
}

CFrameSessionEvents::LRESULT CFrameSessionEvents::OnBroadcastConnected()
{
    // The broadcast lamp follows the connection; its gateways, once listed, refine it.
    m_status.SetBroadcastIcon(m_broadcastLamp.OnConnected(BroadcastGatewayIcon()));
    return 0;
}

CFrameSessionEvents::LRESULT CFrameSessionEvents::OnBroadcastState(WPARAM state)
{
    const bool clientExists = m_ctx.net != nullptr && m_ctx.net->Broadcast().Running();
    m_status.SetBroadcastIcon(m_broadcastLamp.OnLineState(clientExists, static_cast<std::int32_t>(state)));
    return 0;
}

// ---- the status bar ------------------------------------------------------------------------

void CFrameSessionEvents::OnChat()
{
    SendPluginNotice(m_ctx.hooks, kPlgShowChat);
    // The chat window is open: its waiting messages count as read.
    m_status.SetChatBadge(0);
}

void CFrameSessionEvents::UpdateChatPane() { m_status.ShowChatPane(m_ctx.program != nullptr && m_ctx.program->ChatEnabled()); }

void CFrameSessionEvents::ClearErrorReportPane()
{
    const std::int32_t userType = ContextUserType(m_ctx);
    m_status.ClearErrorReports(m_ctx.session != nullptr && m_ctx.session->ErrorReportsEnabled(), userType != kUserTypeBranch);
}

void CFrameSessionEvents::ShowConnectionStatusPopup()
{
    if (!m_parts.globals->g_LoggedIn.load())
        return;
    if (QWidget* open = m_statusPopup.data()) {
        open->show();
        return;
    }
    ShowConnectionStatus();
}

QWidget* CFrameSessionEvents::ShowConnectionStatus()
{
    if (m_ctx.tables == nullptr || m_ctx.net == nullptr) {
        VRK::Util::CVRKLog::Log("the connection pop-up needs the session tables", 0,
                                "VRK::KORV::CFrameSessionEvents::ShowConnectionStatus", __LINE__);
        return nullptr;
    }
    // The pop-up goes away when it loses the focus, which clears m_statusPopup.
    auto* popup = new QFrame(&m_frame, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::Box);
    popup->setObjectName(QStringLiteral("ConnectionStatusPopup"));
    m_statusPopup = popup;
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!m_connectionLights)
        m_connectionLights = std::make_unique<CSessionConnectionLights>(*m_ctx.tables, m_ctx.net->BroadcastSegmentStates());
    auto* content = new VRK::UI::CStatusDescription(*m_connectionLights, popup);
    layout->addWidget(content);
    // Under the exchanges, what the feed runs without and what that risks, as its thread
    // found on setting up (nothing while it has every grant or has not started).
    QLabel* risk = nullptr;
    if (const std::optional<VRK::Net::FeedGrants> grants = m_ctx.net->Broadcast().Link().Grants()) {
        const std::string text = VRK::Net::CFeedGrantsRules::RiskText(*grants);
        if (!text.empty()) {
            risk = new QLabel(QString::fromStdString(text), popup);
            risk->setObjectName(QStringLiteral("FeedGrantsRisk"));
            risk->setWordWrap(true);
            risk->setContentsMargins(4, 2, 4, 2);
            layout->addWidget(risk);
        }
    }
    if (content->GetGrid() != nullptr) {
        QSize size = content->GetGrid()->GetPopupSize();
        if (risk != nullptr)
            size.rheight() += risk->heightForWidth(size.width());
        popup->resize(size);
    }
    // Above the right end of the status bar, where the connection panes stand.
    QStatusBar* bar = m_frame.statusBar();
    const QPoint corner = bar->mapToGlobal(QPoint(bar->width(), 0));
    popup->move(corner.x() - popup->width(), corner.y() - popup->height());
    popup->show();
    return popup;
}

CFrameSessionEvents::LRESULT CFrameSessionEvents::UpdateAccessGatewayIcon()
{
    std::vector<std::string> gateways;
    std::map<std::string, std::int32_t> states;
    const bool inUse = m_ctx.session != nullptr && m_ctx.session->AccessGateways(gateways, states);
    if (const std::optional<int> icon = GatewayIcon(inUse, gateways, states))
        m_status.SetInteractiveIcon(*icon);
    return 0;
}

std::optional<int> CFrameSessionEvents::BroadcastGatewayIcon() const
{
    std::vector<std::string> gateways;
    std::map<std::string, std::int32_t> states;
    const bool inUse = m_ctx.session != nullptr && m_ctx.session->BroadcastGateways(gateways, states);
    return GatewayIcon(inUse, gateways, states);
}

CFrameSessionEvents::LRESULT CFrameSessionEvents::UpdateBroadcastGatewayIcon()
{
    // The gateways' states outlive a dropped line: they light no lamp until it is back.
    if (const std::optional<int> icon = m_broadcastLamp.OnGateways(BroadcastGatewayIcon()))
        m_status.SetBroadcastIcon(*icon);
    return 0;
}

CFrameSessionEvents::LRESULT CFrameSessionEvents::UpdateSessionIcons()
{
    std::int32_t state = 0;
    const bool found = m_ctx.session != nullptr && m_ctx.session->SessionState(state);
    const StatusIconChange change = SessionStateIcons(found, state);
    if (change.interactive)
        m_status.SetInteractiveIcon(*change.interactive);
    if (change.broadcast)
        m_status.SetBroadcastIcon(m_broadcastLamp.OnLineLost());
    if (found)
        ShowConnectionText();
    return 0;
}

void CFrameSessionEvents::ShowConnectionText()
{
    if (m_ctx.session != nullptr)
        m_status.ShowConnectionText(m_ctx.session->ConnectionText());
}

void CFrameSessionEvents::ClearConnectionText() { m_status.ClearConnectionText(); }

CFrameSessionEvents::LRESULT CFrameSessionEvents::OnLoginAccepted()
{
    m_status.SetInteractiveIcon(kStatusIconConnected);
    if (m_parts.owner != nullptr)
        m_parts.owner->OnSessionLoginAccepted();
    // Logged in from the accepted reply until the session closes.
    m_parts.globals->g_LoggedIn = true;
    m_parts.globals->g_AutoLogin = true;
    if (m_ctx.loginServices != nullptr && m_ctx.loginServices->events != nullptr)
        m_ctx.loginServices->events->LoginAccepted();
    return 0;
}

void CFrameSessionEvents::OnSessionClosed()
{
    // Both lamps stay, grey: a text in their panes would take the lamp away.
    m_status.SetBroadcastIcon(m_broadcastLamp.OnLineLost());
    m_status.SetInteractiveIcon(kStatusIconNotConnected);
}

void CFrameSessionEvents::OnLoggedOut()
{
    if (m_ctx.events != nullptr)
        m_ctx.events->OnLoggedOut();
}

CFrameSessionEvents::LRESULT CFrameSessionEvents::OnUatWarning()
{
    const std::set<std::string> names = m_ctx.net != nullptr ? m_ctx.net->UatConnections() : std::set<std::string>{};
    m_status.ShowUatWarning(UatWarningText(names));
    return 0;
}

CFrameSessionEvents::LRESULT CFrameSessionEvents::OnErrorReportRecord(WPARAM wParam, LPARAM lParam)
{
    const auto* record = reinterpret_cast<const VRK::Net::ErrorReportRecord*>(lParam);
    if (m_ctx.program != nullptr) {
        // The store counts new failed reports and says how many wait unread.
        const int unread = m_ctx.program->ErrorReportRecord(record);
        if (unread > 0)
            m_status.SetErrorReportBadge(unread);
        m_status.SetUnreadErrorReports(unread);
    } else {
        m_parts.mailbox->TellOnce("error-report records have no store here",
                                  "VRK::KORV::CFrameSessionEvents::OnErrorReportRecord");
    }
    VRK::Net::DeleteErrorReportRecord(wParam, lParam);
    return 0;
}

CFrameSessionEvents::LRESULT CFrameSessionEvents::OnStartUpPage()
{
    if (m_ctx.events != nullptr)
        m_ctx.events->ShowStartupPage(&m_frame);
    SendPluginNotice(m_ctx.hooks, kPlgStartupPage);
    return 0;
}

}  // namespace VRK::KORV
