#include "app/frame/commands/frame_order_commands.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <any>
#include <memory>

#include "app/frame/commands/command_ids.h"
#include "app/frame/flows/close_flow.h"
#include "app/frame/frame_mailbox.h"
#include "app/frame/main_frame_context.h"
#include "app/frame/status/route_notification.h"
#include "app/settings/app_settings.h"
#include "base/app_globals.h"
#include "base/log/vrk_log.h"
#include "base/log/vrk_log_bin.h"
#include "base/session_codes/window_messages.h"
#include "net/broadcast/session_hub.h"
#include "ui/message_box.h"

namespace VRK::KORV {

namespace {

constexpr const char* kCaption = "KORVU";
constexpr const char* kRmsCaption = "RMSM2MSquareUp";
constexpr const char* kRmsText =
    "RMS has squared your position and cancelled all your running orders by stopping strategy on M2M square up as "
    "set risk by admin.";

}  // namespace

CFrameOrderCommands::CFrameOrderCommands(QWidget& frame, const MainFrameContext& context, const CCloseFlow& closeFlow,
                                         CFrameMailbox& mailbox)
    : m_frame(frame), m_ctx(context), m_closeFlow(closeFlow), m_mailbox(mailbox)
{}

void CFrameOrderCommands::FillMessageMap(CFrameMailbox& mailbox)
{
    namespace N = VRK::Net;
    mailbox.Add(N::WM_RMS_SQUARE_UP, [this](WPARAM, LPARAM) { return OnRmsSquareUp(); });
    mailbox.Add(N::WM_ORDER_RESPONSE, [this](WPARAM, LPARAM lParam) { return OnOrderResponse(lParam); });
    mailbox.Add(WM_REPLAY_ORDERS, [this](WPARAM, LPARAM) { return OnReplayOrders(); });
    // The frame keeps nothing of a trade event, so a replay of the user's trades changes nothing.
    mailbox.Add(WM_REPLAY_TRADES, [](WPARAM, LPARAM) -> LRESULT { return 0; });
}

bool CFrameOrderCommands::OnCommand(int id)
{
    switch (id) {
    case Cmd::kCancelAll:
        OnCancelAll();
        return true;
    case Cmd::kStopAll:
        OnStopAllStrategies();
        return true;
    default:
        return false;
    }
}

void CFrameOrderCommands::OnCancelAll()
{
    VRK::Util::CVRKLogBin::Instance().WriteFormat("C", "CancelAll clicked");
    if (m_ctx.settings == nullptr || !m_ctx.settings->m_bPendingConfirmation)
        return;
    const int answer = AskFrameQuestion(m_ctx.messageBox, &m_frame, kCaption, CancelAllText(), UI::MB_KIND_YESNOCANCEL,
                                        UI::MB_DEFBUTTON3);
    const CancelAllAction action = CancelAllActionFor(answer);
    if (action != CancelAllAction::None && m_closeFlow.Services() != nullptr)
        m_closeFlow.Services()->CancelLoginOrders(action == CancelAllAction::CancelAll);
    VRK::Util::CVRKLogBin::Instance().WriteFormat("C", CancelAllLogText(answer));
}

void CFrameOrderCommands::OnStopAllStrategies()
{
    VRK::Util::CVRKLogBin::Instance().WriteFormat("C", "StopAll  clicked");
    // Esc answers as No does: the keyboard's way out of the question.
    const int answer =
        AskFrameQuestion(m_ctx.messageBox, &m_frame, kCaption, kStopAllQuestion, UI::MB_KIND_YESNO, 0, UI::IDNO);
    VRK::Util::CVRKLogBin::Instance().WriteFormat("C", StopAllLogText(answer));
    const std::optional<std::uint8_t> flag = StopAllFlagFor(answer);
    if (!flag)
        return;
    SendPluginNotice(m_ctx.hooks, kPlgStopStrategies, *flag);
}

void CFrameOrderCommands::CheckRiskBreaches(UserRiskState& risk, const PositionTotals& totals)
{
    const std::vector<RiskBreach> breaches = VRK::KORV::CheckRiskBreaches(risk, totals);
    for (const RiskBreach& breach : breaches) {
        StopStrategiesAndCancelOrders();
        // Shown once the timer's handler has returned, so no box sits inside it.
        QMetaObject::invokeMethod(
            &m_frame,
            [this, breach] {
                if (breach.modeless && m_ctx.hooks != nullptr)
                    m_ctx.hooks->ShowBreachMessage(breach.text);
                else if (breach.modeless)
                    VRK::Util::CVRKLog::Log(breach.text.c_str(), 0, "VRK::KORV::CFrameOrderCommands::CheckRiskBreaches",
                                            __LINE__);
                else
                    ShowRiskBox(kUserRiskCaption, breach.text);
            },
            Qt::QueuedConnection);
    }
}

void CFrameOrderCommands::StopStrategiesAndCancelOrders()
{
    SendPluginNotice(m_ctx.hooks, kPlgStopStrategies, std::uint8_t{1});
    if (m_ctx.hooks != nullptr)
        m_ctx.hooks->CancelLoginOrders();
}

void CFrameOrderCommands::ShowRiskBox(const std::string& caption, const std::string& text)
{
    if (m_ctx.messageBox == nullptr) {
        VRK::Util::CVRKLog::Log(text.c_str(), 0, "VRK::KORV::CFrameOrderCommands::ShowRiskBox", __LINE__);
        return;
    }
    VRK::UI::MessageBoxRequest request;
    request.caption = caption;
    request.text = text;
    request.buttonKind = VRK::UI::MB_KIND_OK;
    request.iconKind = VRK::UI::MB_ICON_KIND_OWN;
    m_ctx.messageBox->Show(&m_frame, request);
}

CFrameOrderCommands::LRESULT CFrameOrderCommands::OnRmsSquareUp()
{
    VRK::Util::CVRKLogBin::Instance().WriteFormat("C", "Rms M2M SquareUP");
    SendPluginNotice(m_ctx.hooks, kPlgStopStrategies, std::uint8_t{1});
    ShowRiskBox(kRmsCaption, kRmsText);
    return 0;
}

CFrameOrderCommands::LRESULT CFrameOrderCommands::OnOrderResponse(LPARAM lParam)
{
    std::unique_ptr<std::any> entry = VRK::Net::TakeOrderEntry(lParam);
    if (m_ctx.orderEvents != nullptr && entry)
        m_ctx.orderEvents->OnOrderResponse(*entry);
    else
        m_mailbox.TellOnce("order events have no resend map here", "VRK::KORV::CFrameOrderCommands::OnOrderResponse");
    return 0;
}

CFrameOrderCommands::LRESULT CFrameOrderCommands::OnReplayOrders()
{
    if (m_ctx.orderEvents == nullptr || m_ctx.login == nullptr) {
        m_mailbox.TellOnce("order replays have no resend map here", "VRK::KORV::CFrameOrderCommands::OnReplayOrders");
        return 0;
    }
    const std::string server = m_ctx.net != nullptr ? m_ctx.net->Login().SelectedServer() : std::string();
    m_ctx.orderEvents->ReplayOrders(server, m_ctx.login->GetLoginId());
    return 0;
}

}  // namespace VRK::KORV
