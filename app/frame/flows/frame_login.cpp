#include "app/frame/flows/frame_login.h"

#include <string>

#include "app/frame/flows/frame_login_host.h"
#include "app/frame/flows/frame_login_services.h"
#include "app/frame/flows/login_flow.h"
#include "app/frame/frame_mailbox.h"
#include "app/frame/layout/frame_workspace.h"
#include "app/frame/main_frame_context.h"
#include "app/frame/status/frame_session_events.h"
#include "app/shell_globals.h"
#include "base/app_globals.h"
#include "base/log/vrk_log.h"
#include "base/session_codes/window_messages.h"

namespace VRK::KORV {

CFrameLogin::CFrameLogin(Parts parts) : m_parts(std::move(parts)) {}

CFrameLogin::~CFrameLogin() = default;

CLoginFlow& CFrameLogin::Flow()
{
    if (!m_flow) {
        const MainFrameContext& ctx = *m_parts.context;
        FrameLoginHostParts parts;
        parts.frame = m_parts.frame;
        parts.globals = m_parts.globals;
        parts.settings = ctx.settings;
        parts.services = ctx.loginServices;
        parts.messageBox = ctx.messageBox;
        parts.loggedOut = [this] { m_parts.sessionEvents->OnLoggedOut(); };
        parts.workingOrders = m_parts.workingOrders;
        parts.steps = m_parts.steps;
        m_host = std::make_unique<CFrameLoginHost>(std::move(parts));
        m_flow = std::make_unique<CLoginFlow>(*m_host);
    }
    return *m_flow;
}

void CFrameLogin::FillMessageMap(CFrameMailbox& mailbox)
{
    namespace N = VRK::Net;
    mailbox.Add(N::WM_SESSION_CLOSED, [this](WPARAM, LPARAM) { return OnSessionClosed(); });
    mailbox.Add(N::WM_SHOW_LOGIN_DIALOG, [this](WPARAM, LPARAM) { return OnShowLoginDialog(); });
    mailbox.Add(N::WM_LOGIN_REFUSED, [this](WPARAM, LPARAM) -> LRESULT {
        Flow().OnLoginRefused();
        return 0;
    });
    mailbox.Add(N::WM_LOGIN_COMPLETED, [this](WPARAM, LPARAM) { return OnLoginCompleted(); });
}

CFrameLogin::LRESULT CFrameLogin::OnShowLoginDialog()
{
    // An open dialog shows its submit mode again; with none open, a re-login opens.
    FrameLoginServices* services = m_parts.context->loginServices;
    if (services != nullptr && services->dialogs != nullptr && services->dialogs->ShowOpenLoginDialog())
        return 0;
    Flow().OnLogIn();
    return 0;
}

CFrameLogin::LRESULT CFrameLogin::OnLoginCompleted()
{
    VRK::Util::CVRKLog::Log("Log In Completed", 0, "VRK::KORV::CFrameLogin::OnLoginCompleted", __LINE__);
    FrameLoginServices* services = m_parts.context->loginServices;
    if (services != nullptr && services->events != nullptr)
        services->events->CloseStartupPage();
    if (m_parts.globals->g_FirstLogin)
        m_parts.workspace->RestoreAfterLogin();
    if (services != nullptr && services->plugins != nullptr)
        services->plugins->LoginCompleted();
    // The walk is over: the pane no longer shows the "Connecting" of the state change (a
    // UAT warning in its place stays).
    m_parts.sessionEvents->ClearConnectionText();
    if (m_parts.steps != nullptr)
        m_parts.steps->RequestLoginUseBalance();
    return 0;
}

CFrameLogin::LRESULT CFrameLogin::OnSessionClosed()
{
    if (m_parts.steps != nullptr)
        m_parts.steps->OnLoginSessionClosed();
    m_parts.globals->g_LoggedIn = false;
    m_parts.sessionEvents->OnSessionClosed();
    Flow().OnSessionClosed();
    return 0;
}

}  // namespace VRK::KORV
