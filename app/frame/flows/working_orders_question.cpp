#include "app/frame/flows/working_orders_question.h"

#include "app/frame/flows/close_flow.h"
#include "app/settings/app_settings.h"
#include "base/log/vrk_log.h"

namespace VRK::KORV {

std::string WorkingOrdersCloseText()
{
    return "There are Working Orders!\r\nYES - cancel all pending order and close. \r\n"
           "NO  - exit without cancel pending order.";
}

bool AsksWorkingOrdersQuestion(const WorkingOrdersState& state)
{
    return state.loggedIn && state.pendingConfirmation && state.workingOrders > 0;
}

VRK::UI::MessageBoxRequest CWorkingOrdersQuestion::Request()
{
    VRK::UI::MessageBoxRequest request;
    request.caption = kWorkingOrdersCaption;
    request.text = WorkingOrdersCloseText();
    request.buttonKind = VRK::UI::MB_KIND_YESNO;
    request.iconKind = VRK::UI::MB_ICON_KIND_QUESTION;
    request.extraStyle = VRK::UI::MB_DEFBUTTON2;
    return request;
}

WorkingOrdersOutcome CWorkingOrdersQuestion::OutcomeFor(WorkingOrdersRoad road, int answer)
{
    if (answer == VRK::UI::IDYES)
        return WorkingOrdersOutcome::CancelAllThenGoOn;
    if (answer == VRK::UI::IDNO)
        return WorkingOrdersOutcome::GoOn;
    // No answer is no leave to log out past working orders; the close has asked the
    // plug-ins already and goes on whatever this box gives.
    return road == WorkingOrdersRoad::LogOut ? WorkingOrdersOutcome::Stay : WorkingOrdersOutcome::GoOn;
}

bool CFrameWorkingOrdersInputs::LoggedIn() { return m_close.LoggedIn(); }

bool CFrameWorkingOrdersInputs::PendingConfirmation()
{
    return m_settings != nullptr && m_settings->m_bPendingConfirmation.load();
}

std::size_t CFrameWorkingOrdersInputs::WorkingOrders()
{
    return m_close.Services() != nullptr ? m_close.Services()->WorkingOrders() : std::size_t{0};
}

WorkingOrdersState CWorkingOrdersQuestion::State() const
{
    WorkingOrdersState state;
    if (m_parts.inputs == nullptr)
        return state;
    state.loggedIn = m_parts.inputs->LoggedIn();
    state.pendingConfirmation = m_parts.inputs->PendingConfirmation();
    state.workingOrders = m_parts.inputs->WorkingOrders();
    return state;
}

WorkingOrdersOutcome CWorkingOrdersQuestion::Ask(WorkingOrdersRoad road) const
{
    if (!AsksWorkingOrdersQuestion(State()))
        return WorkingOrdersOutcome::NotAsked;
    if (m_parts.box == nullptr) {
        VRK::Util::CVRKLog::Log("working orders, but no message box to ask about them; they stay working", 0,
                                "VRK::KORV::CWorkingOrdersQuestion::Ask", __LINE__);
        return WorkingOrdersOutcome::NotAsked;
    }
    return OutcomeFor(road, m_parts.box->Show(m_parts.owner, Request()));
}

}  // namespace VRK::KORV
