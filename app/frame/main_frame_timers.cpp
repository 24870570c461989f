// What the main frame's clock drives: the title, the traffic pane, the user-risk checks (the
// order commands stop what breaches), the menu-bar figures and their use-balance throttle
// (frame_figures.h); the quote queues' drain. The timers themselves and their dispatch are the
// frame's (main_frame.cpp). The session events are a part of their own
// (status/frame_session_events.h) that calls nothing here.
#include <QLabel>

#include "app/frame/main_frame.h"
#include "app/frame/status/status_bar_rules.h"
#include "app/settings/app_settings.h"
#include "app/shell_globals.h"
#include "base/app_globals.h"
#include "base/log/vrk_log.h"
#include "net/broadcast/session_hub.h"

namespace VRK::KORV {
namespace {

std::tm SystemLocalTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

}  // namespace

void CMainFrame::OnClockTimer()
{
    const std::tm local = m_ctx.localTime ? m_ctx.localTime() : SystemLocalTime();
    const std::string loginId = m_ctx.login != nullptr ? m_ctx.login->GetLoginId() : std::string();
    const std::int32_t userType = ContextUserType(m_ctx);
    const std::string account = m_ctx.session != nullptr ? m_ctx.session->AccountText() : std::string();
    // A logged-out frame shows nothing of the user who was logged in.
    const bool loggedIn = Globals().g_LoggedIn.load();
    SetFrameTitle(loggedIn ? FormatUserText(userType, loginId, account) : std::string(), FormatClockText(local));

    if (m_ctx.net != nullptr) {
        // Read and reset in one step: bytes counted between a read and a reset would be lost.
        const auto tcp = static_cast<std::int64_t>(m_ctx.net->TakeTcpBytes());
        const auto udp = static_cast<std::int64_t>(m_ctx.net->Broadcast().Link().TakeUdpBytes());
        const std::string connection = m_ctx.session != nullptr ? m_ctx.session->ConnectionText() : std::string();
        m_status.SetTrafficText(FormatTrafficText(connection, tcp, m_ctx.net->Broadcast().Link().UdpActive(), udp));
    }

    if (m_hooks != nullptr && m_hooks->PluginsLoaded() && (userType == 3 || userType == 2))
        m_orders->CheckRiskBreaches(m_userRisk, PositionTotalsNow());
    m_figures->ShowTotals(loggedIn ? PositionTotalsNow() : PositionTotals{});
    if (m_figures->BalanceTick())
        RequestUseBalance();
}

void CMainFrame::SetFrameTitle(const std::string& userText, const std::string& timeText)
{
    // The title does not show the time text.
    static_cast<void>(timeText);
    FrameTitleParts parts;
    parts.userTitle = m_ctx.login != nullptr ? m_ctx.login->GetUserTitle() : std::string(kDefaultUserTitle);
    parts.workspacePath = m_ctx.program != nullptr ? m_ctx.program->WorkspacePath() : std::string();
    parts.userPart = userText;
    parts.brokerName = m_ctx.program != nullptr ? m_ctx.program->BrokerName() : std::string();
    setWindowTitle(QString::fromStdString(ComposeFrameTitle(parts)));
}

void CMainFrame::DrainBroadcastQueues() { m_quotes.Drain(); }

PositionTotals CMainFrame::PositionTotalsNow()
{
    return m_hooks != nullptr ? m_hooks->GetPositionTotals() : PositionTotals{};
}

void CMainFrame::SendThemeChanged() { SendPluginNotice(m_hooks, kPlgThemeChanged); }

}  // namespace VRK::KORV
