#include "app/frame/flows/login_flow.h"

#include <algorithm>
#include <utility>

#include "base/log/vrk_log.h"

namespace VRK::KORV {

bool CircularDue(const TerminalRead& terminal, double lastShown, double today)
{
    // A store that cannot be opened counts as a client's machine; a failed read skips it.
    if (terminal.storeOpened && terminal.value.value_or(0) != kCircularUserType)
        return false;
    return lastShown < today;
}

bool TermsPageDue(std::int32_t termsCount) { return termsCount < kTermsPageLogins; }

std::int32_t NextTermsCount(std::int32_t termsCount) { return std::min(termsCount + 1, kTermsCountCeiling); }

LoginDialogMode DecideDialogMode(bool secondStep, bool passwordExpired)
{
    if (secondStep)
        return LoginDialogMode::SecondStep;
    return passwordExpired ? LoginDialogMode::PasswordExpired : LoginDialogMode::Normal;
}

void CLoginFlow::OnLogIn()
{
    if (TermsPageDue(m_host.TermsCount())) {
        if (m_host.LoggedIn()) {
            m_host.CloseProgram();
            return;
        }
        if (!m_host.ShowTermsPage()) {
            m_host.CloseProgram();
            return;
        }
    }
    const TerminalRead terminal = m_host.ReadTerminal();
    if (!terminal.storeOpened || terminal.value.value_or(0) == kCircularUserType) {
        const double today = m_host.Today();
        if (CircularDue(terminal, m_host.ReadSebiCircular(), today)) {
            const bool accepted = m_host.ShowCircular();
            // Shown today, whatever the answer: a refusal closes the program and the next
            // start on the same day does not ask again.
            m_host.WriteSebiCircular(today);
            if (!accepted) {
                m_host.CloseProgram();
                return;
            }
        }
    }
    m_host.SetTermsCount(NextTermsCount(m_host.TermsCount()));
    if (m_host.LoggedIn())
        return;
    RunDialogAndConnect();
}

void CLoginFlow::OnLoginRefused()
{
    if (m_host.LoggedIn())
        return;
    m_bRefusedLineOpen = true;
    RunDialogAndConnect();
}

void CLoginFlow::RunDialogAndConnect()
{
    bool expiredMode = false;
    if (m_host.LoginDialogOpen(expiredMode)) {
        m_host.ClearAutoLogin();
        if (expiredMode)
            return;
        m_host.CancelOpenLoginDialog();
    }
    const bool secondStep = m_host.ServerSecondStep();
    const LoginDialogMode mode = DecideDialogMode(secondStep, !secondStep && m_host.TakePasswordExpired());
    if (mode == LoginDialogMode::SecondStep) {
        m_host.RunLoginDialog(mode);
        return;
    }
    if (!m_host.RunLoginDialog(mode))
        return;
    std::string server;
    if (!m_host.SelectedServerKnown(server)) {
        // Nothing is connected; the user can log in again from the menu.
        m_host.ReportMissingServer(server);
        return;
    }
    if (m_host.ConnectSession())
        m_bReloginOnClose = true;
}

bool CLoginFlow::OnSessionClosed()
{
    if (std::exchange(m_bRefusedLineOpen, false))
        return false;
    if (m_bReloginOnClose) {
        OnLogIn();
        return true;
    }
    m_bReloginOnClose = true;
    return false;
}

void CLoginFlow::OnLogOut()
{
    m_host.ClearAutoLogin();
    if (!m_host.LoggedIn())
        return;
    if (!m_host.AskLogOut()) {
        m_host.ApplicationFocus();
        return;
    }
    // Asked before anything changes, so that a box left without an answer leaves the
    // session exactly as it was.
    const WorkingOrdersOutcome orders = m_host.AskWorkingOrders();
    if (orders == WorkingOrdersOutcome::Stay) {
        m_host.ApplicationFocus();
        return;
    }
    m_bReloginOnClose = false;
    m_host.ClearAutoLogin();
    m_host.SetFirstLogin(false);
    // The plug-ins hear of it before the server does.
    m_host.SendPluginLogout();
    SendLogoutRequest(orders);
}

void CLoginFlow::SendLogoutRequest(WorkingOrdersOutcome orders)
{
    // The cancels leave on the session before its log-out request does.
    if (orders == WorkingOrdersOutcome::CancelAllThenGoOn)
        m_host.CancelAllOrders();
    m_host.SendServerLogout();
    m_bLoggedOut = true;
    m_host.SetLoggedOut();
    m_host.AdjustDockingLayout();
}

}  // namespace VRK::KORV
