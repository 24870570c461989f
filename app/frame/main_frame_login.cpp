// The frame's log-in, log-out and session events: CLoginFlow decides, CFrameLoginHost answers
// it with the frame's dialogs, settings and sessions; this file wires them and handles the
// completed log-in and the closed session on the frame.
#include <QApplication>
#include <QLabel>
#include <ctime>
#include <string>

#include "app/shell_globals.h"
#include "app/frame/flows/frame_login_host.h"
#include "app/frame/flows/frame_login_services.h"
#include "app/frame/flows/login_flow.h"
#include "app/frame/main_frame.h"
#include "app/frame/status/status_bar_rules.h"
#include "app/frame/dialogs/terms_dialogs.h"
#include "app/settings/app_settings.h"
#include "base/app_globals.h"
#include "base/time_util.h"
#include "base/log/vrk_log.h"
#include "ui/message_box.h"
#include "ui/xml/xml_settings.h"

namespace VRK::KORV {

namespace {

constexpr int kUserTypeManager = 2;

void Log(const std::string& text, const char* where) { VRK::Util::CVRKLog::Log(text.c_str(), 0, where, __LINE__); }

}  // namespace

CLoginFlow& CMainFrame::LoginFlow()
{
    if (!m_loginFlow) {
        FrameLoginHostParts parts;
        parts.frame = this;
        parts.globals = &Globals();
        parts.settings = m_ctx.settings;
        parts.services = m_ctx.loginServices;
        parts.messageBox = m_ctx.messageBox;
        parts.loggedOut = [this] { OnLoggedOutEvents(); };
        m_loginHost = std::make_unique<CFrameLoginHost>(std::move(parts));
        m_loginFlow = std::make_unique<CLoginFlow>(*m_loginHost);
    }
    return *m_loginFlow;
}

void CMainFrame::OnLogIn() { LoginFlow().OnLogIn(); }

LRESULT CMainFrame::OnLoginCompleted(WPARAM, LPARAM)
{
    Log("Log In Completed", "VRK::KORV::CMainFrame::OnLoginCompleted");
    FrameLoginServices* services = m_ctx.loginServices;
    if (services != nullptr && services->closeStartupPage)
        services->closeStartupPage();
    if (Globals().g_FirstLogin)
        RestoreWorkspaceAfterLogin();
    if (services != nullptr && services->loginCompleted)
        services->loginCompleted();
    // The walk is over: the pane no longer shows the "Connecting" of the state change (a
    // UAT warning in its place stays).
    ClearConnectionText();
    RequestUseBalance();
    return 0;
}

void CMainFrame::RestoreWorkspaceAfterLogin()
{
    std::string user = m_ctx.login != nullptr ? m_ctx.login->GetLoginId() : std::string();
    if (m_ctx.userType && m_ctx.userType() == kUserTypeManager)
        user += " :-Manager";
    SetFrameTitle(user, "");
    // The saved layout (and with it the armed risk checks) comes with the workspace.
    if (m_ctx.settings != nullptr && !m_ctx.settings->m_strWorkSpacePath.Get().empty())
        LoadWorkspaceLayout(m_ctx.settings->m_strWorkSpacePath.Get());
    if (!LoginFlow().LoggedOut())
        HideCustomMenu();
}

LRESULT CMainFrame::OnSessionClosed(WPARAM, LPARAM)
{
    Globals().g_LoggedIn = false;
    // Both lamps stay, grey: a text in their panes would take the lamp away.
    m_status.SetBroadcastIcon(kStatusIconNotConnected);
    m_status.SetInteractiveIcon(kStatusIconNotConnected);
    LoginFlow().OnSessionClosed();
    return 0;
}

void CMainFrame::OnLogOut() { LoginFlow().OnLogOut(); }

void CMainFrame::SendLogoutRequest() { LoginFlow().SendLogoutRequest(); }

}  // namespace VRK::KORV
