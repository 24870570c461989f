// The frame's log-in, log-out and session events: CLoginFlow decides, this file gives it
// the frame's dialogs, settings and sessions (through FrameLoginServices).
#include <QApplication>
#include <QLabel>
#include <ctime>
#include <string>

#include "app/shell_globals.h"
#include "app/frame/flows/frame_login_services.h"
#include "app/frame/flows/login_flow.h"
#include "app/frame/main_frame.h"
#include "app/frame/status/status_bar_rules.h"
#include "app/frame/dialogs/terms_dialogs.h"
#include "app/settings/app_settings.h"
#include "base/app_globals.h"
#include "base/time_util.h"
#include "base/vrk_log.h"
#include "ui/message_box.h"
#include "ui/xml/xml_settings.h"

namespace VRK::KORV {

namespace {

constexpr const char* kEnvCommonKey = "EnvCommon\\";
constexpr const char* kTerminalValue = "Terminal";
constexpr const char* kSebiCircularValue = "SebiCircular";
constexpr int kUserTypeManager = 2;

void Log(const std::string& text, const char* where) { VRK::Util::CVRKLog::Log(text.c_str(), 0, where, __LINE__); }

}  // namespace

// Thread: the UI thread, as the frame.
class CMainFrame::LoginHost final : public ILoginFlowHost {
public:
    explicit LoginHost(CMainFrame& frame) : m_frame(frame) {}

    bool LoggedIn() override { return m_frame.Globals().g_LoggedIn.load(); }
    std::int32_t TermsCount() override
    {
        return m_frame.m_ctx.settings != nullptr ? m_frame.m_ctx.settings->m_nTermsConditionCount.load() : m_terms;
    }
    void SetTermsCount(std::int32_t count) override
    {
        if (m_frame.m_ctx.settings != nullptr)
            m_frame.m_ctx.settings->m_nTermsConditionCount = count;
        else
            m_terms = count;
    }
    bool ShowTermsPage() override
    {
        if (Services() != nullptr && Services()->showTermsPage)
            return Services()->showTermsPage(&m_frame);
        CDHTMLDialogDlg page(&m_frame);
        return page.exec() == QDialog::Accepted;
    }
    bool ShowCircular() override
    {
        if (Services() != nullptr && Services()->showCircular)
            return Services()->showCircular(&m_frame);
        CSebiCircular page(&m_frame);
        return page.exec() == QDialog::Accepted;
    }
    TerminalRead ReadTerminal() override
    {
        TerminalRead read;
        VRK::UI::CVRKPRegistrySP holder;
        VRK::UI::CVRKPRegistry& registry = holder.Create(true, false);
        read.storeOpened = registry.Open(kEnvCommonKey);
        std::int32_t value = 0;
        if (read.storeOpened && registry.Read(kTerminalValue, value))
            read.value = value;
        return read;
    }
    double ReadSebiCircular() override
    {
        VRK::UI::CVRKPRegistrySP holder;
        VRK::UI::CVRKPRegistry& registry = holder.Create(true, false);
        double value = 0;
        if (!registry.Open(kEnvCommonKey) || !registry.Read(kSebiCircularValue, value))
            return 0;
        return value;
    }
    void WriteSebiCircular(double today) override
    {
        VRK::UI::CVRKPRegistrySP holder;
        VRK::UI::CVRKPRegistry& registry = holder.Create(true, false);
        if (!registry.CreateKey(kEnvCommonKey) || !registry.Write(kSebiCircularValue, today))
            Log("cannot record the circular's day", "VRK::KORV::CMainFrame::OnLogIn");
    }
    double Today() override
    {
        // The day's start: today formatted and parsed back with the same pattern.
        const std::string text = VRK::Util::FormatTime(VRK::Util::Time64Now(), "yyyyMMdd", false);
        return static_cast<double>(VRK::Util::ParseDateTime(text, "yyyyMMdd", false));
    }
    void CloseProgram() override
    {
        if (Services() != nullptr && Services()->closeProgram)
            Services()->closeProgram();
        else
            m_frame.close();
    }
    void ClearAutoLogin() override
    {
        m_frame.Globals().g_AutoLogin = false;
        if (Services() != nullptr && Services()->setAutoLogin)
            Services()->setAutoLogin(false);
    }
    bool LoginDialogOpen(bool& passwordExpiredMode) override
    {
        passwordExpiredMode = false;
        return Services() != nullptr && Services()->loginDialogOpen && Services()->loginDialogOpen(passwordExpiredMode);
    }
    void CancelOpenLoginDialog() override
    {
        if (Services() != nullptr && Services()->cancelLoginDialog)
            Services()->cancelLoginDialog();
    }
    bool ServerSecondStep() override
    {
        return Services() != nullptr && Services()->serverSecondStep && Services()->serverSecondStep();
    }
    bool TakePasswordExpired() override
    {
        return Services() != nullptr && Services()->takePasswordExpired && Services()->takePasswordExpired();
    }
    bool RunLoginDialog(LoginDialogMode mode) override
    {
        if (Services() == nullptr || !Services()->runLoginDialog) {
            Log("no login dialog to run", "VRK::KORV::CMainFrame::OnLogIn");
            return false;
        }
        return Services()->runLoginDialog(mode, &m_frame);
    }
    bool SelectedServerKnown(std::string& name) override
    {
        return Services() != nullptr && Services()->selectedServerKnown && Services()->selectedServerKnown(name);
    }
    void ReportMissingServer(const std::string& name) override
    {
        const std::string text = "The server \"" + name + "\" is not in the server list; nothing was connected.";
        Log(text, "VRK::KORV::CMainFrame::OnLogIn");
        if (m_frame.m_ctx.messageBox != nullptr) {
            VRK::UI::MessageBoxRequest request;
            request.caption = "Log In";
            request.text = text;
            request.iconKind = VRK::UI::MB_ICON_KIND_EXCLAMATION;
            m_frame.m_ctx.messageBox->Show(&m_frame, request);
        }
    }
    bool ConnectSession() override
    {
        return Services() != nullptr && Services()->connectSession && Services()->connectSession();
    }
    bool AskLogOut() override
    {
        if (Services() != nullptr && Services()->askLogOut)
            return Services()->askLogOut();
        if (m_frame.m_ctx.messageBox == nullptr)
            return false;
        VRK::UI::MessageBoxRequest request;
        request.caption = "LogOut";
        request.text = "Are you sure want to LogOut ?";
        request.buttonKind = VRK::UI::MB_KIND_YESNO;
        request.iconKind = VRK::UI::MB_ICON_KIND_QUESTION;
        return m_frame.m_ctx.messageBox->Show(&m_frame, request) == VRK::UI::IDYES;
    }
    void SetFirstLogin(bool on) override { m_frame.Globals().g_FirstLogin = on; }
    void SendPluginLogout() override
    {
        if (Services() != nullptr && Services()->pluginNotice)
            Services()->pluginNotice(kPlgLogout);
    }
    void ConfirmCloseWithOrders() override
    {
        // The working-orders question comes with the close; until then nothing is asked.
    }
    void SendServerLogout() override
    {
        if (Services() != nullptr && Services()->sendServerLogout)
            Services()->sendServerLogout();
    }
    void SetLoggedOut() override
    {
        m_frame.m_bLoggedOut = true;
        m_frame.OnLoggedOutEvents();
    }
    void AdjustDockingLayout() override {}
    void ApplicationFocus() override
    {
        if (QWidget* window = QApplication::activeWindow())
            window->activateWindow();
        else
            m_frame.activateWindow();
    }

private:
    FrameLoginServices* Services() { return m_frame.m_ctx.loginServices; }

    CMainFrame& m_frame;
    std::int32_t m_terms = 0;  // without a settings object (tests)
};

CLoginFlow& CMainFrame::LoginFlow()
{
    if (!m_loginFlow) {
        m_loginHost = std::make_shared<LoginHost>(*this);
        m_loginFlow = std::make_unique<CLoginFlow>(*m_loginHost, &m_bReloginOnClose);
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
    if (!m_bLoggedOut)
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
