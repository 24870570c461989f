// What the main frame's timers drive: the title's clock, the traffic pane, the user-risk
// checks, the menu-bar figures and the quote queues' drain; and the handlers that talk to
// the plug-ins (risk stop, RMS square-up, theme). The timers themselves and their dispatch
// are the frame's (main_frame.cpp), so this part and the session events' part call only
// into the frame, never into each other.
#include <QLabel>
#include <QMetaObject>
#include <QToolBar>
#include <QToolButton>

#include "app/shell_globals.h"
#include "app/frame/main_frame.h"
#include "app/frame/status/status_bar_rules.h"
#include "app/settings/app_settings.h"
#include "base/app_globals.h"
#include "base/wire/tag_value.h"
#include "base/tags.h"
#include "base/log/vrk_log.h"
#include "base/log/vrk_log_bin.h"
#include "net/session/session_hub.h"
#include "ui/message_box.h"

namespace VRK::KORV {
namespace {

constexpr const char* kRmsCaption = "RMSM2MSquareUp";
constexpr const char* kRmsText =
    "RMS has squared your position and cancelled all your running orders by stopping strategy on M2M square up as "
    "set risk by admin.";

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
    const std::int32_t userType = m_ctx.userType ? m_ctx.userType() : 0;
    const std::string account = m_ctx.accountText ? m_ctx.accountText() : std::string();
    // A logged-out frame shows nothing of the user who was logged in.
    const bool loggedIn = Globals().g_LoggedIn.load();
    SetFrameTitle(loggedIn ? FormatUserText(userType, loginId, account) : std::string(), FormatClockText(local));

    if (m_ctx.net != nullptr) {
        // Read and reset in one step: bytes counted between a read and a reset would be lost.
        const auto tcp = static_cast<std::int64_t>(m_ctx.net->TcpBytes.exchange(0));
        const auto udp = static_cast<std::int64_t>(m_ctx.net->UdpBytes.exchange(0));
        const std::string connection = m_ctx.connectionText ? m_ctx.connectionText() : std::string();
        m_status.SetTrafficText(FormatTrafficText(connection, tcp, m_ctx.net->UdpActive.load(), udp));
    }

    if (m_hooks != nullptr && m_hooks->PluginsLoaded() && (userType == 3 || userType == 2))
        CheckRiskBreaches();
    UpdateFigures(loggedIn ? PositionTotalsNow() : PositionTotals{});
    if (BalanceThrottleTick(m_nBalanceTicks, m_bBalanceRefreshPending))
        RequestUseBalance();
}

void CMainFrame::SetFrameTitle(const std::string& userText, const std::string& timeText)
{
    // The time text is kept for the callers that read it; the title does not show it.
    m_strTitleUser = userText;
    m_strTitleTime = timeText;
    FrameTitleParts parts;
    parts.userTitle = m_ctx.login != nullptr ? m_ctx.login->GetUserTitle() : std::string(kDefaultUserTitle);
    parts.workspacePath = m_ctx.workspacePath ? m_ctx.workspacePath() : std::string();
    parts.userPart = userText;
    parts.brokerName = m_ctx.brokerName ? m_ctx.brokerName() : std::string();
    setWindowTitle(QString::fromStdString(ComposeFrameTitle(parts)));
}

void CMainFrame::UpdateFigures(const PositionTotals& totals)
{
    const bool expiry = m_ctx.settings != nullptr && m_ctx.settings->m_strNetQtyShow.Get() == "Expiry";
    const bool changed = m_quotes.ShowTotals(totals, expiry, [this](int command, const std::string& text) {
        // A missing button is skipped.
        if (QToolButton* button = FigureButton(command))
            button->setText(QString::fromStdString(text));
    });
    if (changed && m_wndMenuBar != nullptr)
        m_wndMenuBar->adjustSize();
}

void CMainFrame::DrainBroadcastQueues() { m_quotes.Drain(); }

void CMainFrame::CheckRiskBreaches()
{
    const std::vector<RiskBreach> breaches = VRK::KORV::CheckRiskBreaches(m_userRisk, PositionTotalsNow());
    for (const RiskBreach& breach : breaches) {
        StopStrategiesAndCancelOrders();
        // Shown once the timer's handler has returned, so no box sits inside it.
        QMetaObject::invokeMethod(
            this,
            [this, breach] {
                if (breach.modeless && m_hooks != nullptr)
                    m_hooks->ShowBreachMessage(breach.text);
                else if (breach.modeless)
                    VRK::Util::CVRKLog::Log(breach.text.c_str(), 0, "VRK::KORV::CMainFrame::CheckRiskBreaches",
                                            __LINE__);
                else
                    ShowRiskBox(kUserRiskCaption, breach.text);
            },
            Qt::QueuedConnection);
    }
}

void CMainFrame::ShowRiskBox(const std::string& caption, const std::string& text)
{
    if (m_ctx.messageBox == nullptr) {
        VRK::Util::CVRKLog::Log(text.c_str(), 0, "VRK::KORV::CMainFrame::ShowRiskBox", __LINE__);
        return;
    }
    VRK::UI::MessageBoxRequest request;
    request.caption = caption;
    request.text = text;
    request.buttonKind = VRK::UI::MB_KIND_OK;
    request.iconKind = VRK::UI::MB_ICON_KIND_OWN;
    m_ctx.messageBox->Show(this, request);
}

void CMainFrame::StopStrategiesAndCancelOrders()
{
    SendPlugin(kPlgStopStrategies, true);
    if (m_hooks != nullptr)
        m_hooks->CancelLoginOrders();
}

PositionTotals CMainFrame::PositionTotalsNow()
{
    return m_hooks != nullptr ? m_hooks->GetPositionTotals() : PositionTotals{};
}

LRESULT CMainFrame::OnRmsSquareUp(WPARAM, LPARAM)
{
    VRK::Util::CVRKLogBin::Instance().WriteFormat("C", "Rms M2M SquareUP");
    SendPlugin(kPlgStopStrategies, true);
    ShowRiskBox(kRmsCaption, kRmsText);
    return 0;
}

LRESULT CMainFrame::OnNetPositionRecalc(WPARAM, LPARAM)
{
    if (m_hooks != nullptr)
        m_hooks->ProcessPendingEOD();
    return 0;
}

LRESULT CMainFrame::OnBroadcastStart(WPARAM, LPARAM)
{
    if (m_ctx.net == nullptr)
        return 0;
    VRK::Net::CBroadcastOwner& broadcast = m_ctx.net->Broadcast;
    // A running client connects again, and its login follows the connect; otherwise a new
    // client on the address the log-in reply stored.
    if (broadcast.Running()) {
        VRK::Util::CVRKLogBin::Instance().WriteFormat("C", "BCastStart Broadcast send Connect.");
        broadcast.Reconnect();
        return 0;
    }
    std::string address;
    {
        VRK::Thread::CScopedLock guard(m_ctx.net->TextLock);
        address = m_ctx.net->BroadcastAddress;
    }
    VRK::Util::CVRKLogBin::Instance().WriteFormat("C", "BCastStart : Broadcast Initialize.");
    broadcast.Start(address);
    return 0;
}

void CMainFrame::SendThemeChanged() { SendPlugin(kPlgThemeChanged, false); }

}  // namespace VRK::KORV
