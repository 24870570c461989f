// The main frame's timers and what they drive: the title's clock, the traffic pane, the
// user-risk checks, the menu-bar figures, the quote queues' drain and the plug-in timers;
// and the handlers that talk to the plug-ins (risk stop, RMS square-up, chat, theme).
#include <QLabel>
#include <QMetaObject>
#include <QToolBar>
#include <QToolButton>

#include "app/app_globals.h"
#include "app/frame/main_frame.h"
#include "app/frame/status/status_bar_rules.h"
#include "app/settings/app_settings.h"
#include "base/app_globals.h"
#include "base/tag_value.h"
#include "base/tags.h"
#include "base/vrk_log.h"
#include "base/vrk_log_bin.h"
#include "net/keyed_record_queue.h"
#include "net/net_globals.h"
#include "ui/currency_format.h"
#include "ui/message_box.h"

namespace VRK::KORV {
namespace {

constexpr const char* kRmsCaption = "RMSM2MSquareUp";
constexpr const char* kRmsText =
    "RMS has squared your position and cancelled all your running orders by stopping strategy on M2M square up as "
    "set risk by admin.";

// Leaves the timer id's guard however the handler ends.
class CGuardLeave {
public:
    CGuardLeave(CTimerReentryGuard& guard, int id) : m_guard(guard), m_id(id) {}
    ~CGuardLeave() { m_guard.Leave(m_id); }
    CGuardLeave(const CGuardLeave&) = delete;
    CGuardLeave& operator=(const CGuardLeave&) = delete;

private:
    CTimerReentryGuard& m_guard;
    int m_id;
};

std::tm SystemLocalTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

const VRK::UI::CurrencyFormat& FigureFormat()
{
    // No decimals and no currency symbol; the rest from the user's locale.
    static const VRK::UI::CurrencyFormat format = [] {
        VRK::UI::CurrencyFormat record;
        VRK::UI::InitCurrencyFormat(record);
        record.CurrencySymbol.clear();
        record.NumDigits = 0;
        return record;
    }();
    return format;
}

}  // namespace

void CMainFrame::OnTimer(int id)
{
    // A tick of an id whose handler still runs (a box or loop inside it) is dropped; the
    // other ids go on.
    if (!m_timerGuard.Enter(id))
        return;
    CGuardLeave leave(m_timerGuard, id);
    const int depth = m_ctx.pumpDepth ? m_ctx.pumpDepth() : 1;
    switch (id) {
    case kTimerClock:
        OnClockTimer();
        break;
    case kTimerIdleLock:
        if (m_ctx.settings != nullptr && m_ctx.settings->m_bLockWorkSpace.load())
            CheckIdleLock();
        break;
    case kTimerDrain:
        if (m_tickCounter.Tick(id, depth))
            DrainBroadcastQueues();
        break;
    case kTimerSpare:
        break;
    default:
        if (m_tickCounter.Tick(id, depth))
            if (m_hooks != nullptr)
                m_hooks->OnPluginTimer(id);
        break;
    }
}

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
        if (QLabel* pane = Pane(m_nTrafficPane))
            pane->setText(QString::fromStdString(FormatTrafficText(connection, tcp, m_ctx.net->UdpActive.load(), udp)));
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
    const double m2m = expiry ? totals.TotalMTM : totals.DayMTM;
    bool changed = false;
    const auto setText = [this](int command, const std::string& text) {
        // A missing button is skipped.
        if (QToolButton* button = FigureButton(command))
            button->setText(QString::fromStdString(text));
    };
    if (FigureChanged(m_dShownM2M, m2m)) {
        m_dShownM2M = m2m;
        setText(kButtonM2M, VRK::UI::FormatCurrency(&m_dShownM2M, FigureFormat()));
        changed = true;
    }
    const auto net = [this] {
        const std::int32_t difference = m_nShownBuyQty - m_nShownSellQty;
        return VRK::UI::FormatCurrencyInt(&difference, FigureFormat());
    };
    if (FigureChanged(m_nShownBuyQty, totals.LongQty)) {
        m_nShownBuyQty = totals.LongQty;
        setText(kButtonBuyQty, VRK::UI::FormatCurrencyInt(&m_nShownBuyQty, FigureFormat()));
        setText(kButtonNetQty, net());
        changed = true;
    }
    if (FigureChanged(m_nShownSellQty, totals.ShortQty)) {
        m_nShownSellQty = totals.ShortQty;
        setText(kButtonSellQty, VRK::UI::FormatCurrencyInt(&m_nShownSellQty, FigureFormat()));
        setText(kButtonNetQty, net());
        changed = true;
    }
    if (changed && m_wndMenuBar != nullptr)
        m_wndMenuBar->adjustSize();
}

void CMainFrame::DrainBroadcastQueues()
{
    ++m_drainRuns;
    if (m_ctx.net == nullptr)
        return;
    VRK::Net::NetGlobals& net = *m_ctx.net;
    m_drained += VRK::Net::DrainDepthQueue(net.DepthQueue, m_depthScratch, m_ctx.dispatch);
    m_drained += VRK::Net::DrainIndexQueue(net.IndexQueue, m_indexScratch, m_ctx.dispatch);
    m_drained += VRK::Net::DrainWatchQueue(net.WatchQueue, m_watchScratch, m_ctx.dispatch);
    m_drained += VRK::Net::DrainTerQueue(net.TerQueue, m_terScratch, m_ctx.dispatch);
}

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

void CMainFrame::SendPlugin(std::uint16_t code, bool stopFlag)
{
    VRK::Base::CTagValueMessage message;
    message.Add(Tag::MessageCode, code);
    if (stopFlag)
        message.Add(Tag::Field5004, static_cast<std::uint8_t>(1));
    message.Finish();
    if (m_hooks != nullptr)
        m_hooks->HandlePluginData(message);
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

void CMainFrame::OnChat()
{
    SendPlugin(kPlgShowChat, false);
    // The chat window is open: its waiting messages count as read.
    SetChatBadge(0);
}

void CMainFrame::SendThemeChanged() { SendPlugin(kPlgThemeChanged, false); }

}  // namespace VRK::KORV
