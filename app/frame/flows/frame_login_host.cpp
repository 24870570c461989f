#include "app/frame/flows/frame_login_host.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>
#include <string>

#include "app/frame/dialogs/terms_dialogs.h"
#include "app/frame/flows/frame_login_services.h"
#include "app/frame/flows/working_orders_question.h"
#include "app/shell_globals.h"
#include "app/settings/app_settings.h"
#include "base/app_globals.h"
#include "base/time_util.h"
#include "base/log/vrk_log.h"
#include "ui/message_box.h"
#include "ui/xml/xml_settings.h"

namespace VRK::KORV {

namespace {

constexpr const char* kEnvCommonKey = "EnvCommon\\";
constexpr const char* kTerminalValue = "Terminal";
constexpr const char* kSebiCircularValue = "SebiCircular";

void Log(const std::string& text, const char* where) { VRK::Util::CVRKLog::Log(text.c_str(), 0, where, __LINE__); }

}  // namespace

bool RunSebiCircularPage(QWidget* frame)
{
    CSebiCircular page(frame);
    return page.exec() == QDialog::Accepted;
}

bool AskLogOutQuestion(VRK::UI::IMessageBox* messageBox, QWidget* frame)
{
    if (messageBox == nullptr)
        return false;
    VRK::UI::MessageBoxRequest request;
    request.caption = "LogOut";
    request.text = "Are you sure want to LogOut ?";
    request.buttonKind = VRK::UI::MB_KIND_YESNO;
    request.iconKind = VRK::UI::MB_ICON_KIND_QUESTION;
    return messageBox->Show(frame, request) == VRK::UI::IDYES;
}

IFrameLoginDialogs* CFrameLoginHost::Dialogs() const
{
    return m_parts.services != nullptr ? m_parts.services->dialogs : nullptr;
}

IFrameLoginSession* CFrameLoginHost::Session() const
{
    return m_parts.services != nullptr ? m_parts.services->session : nullptr;
}

bool CFrameLoginHost::LoggedIn() { return m_parts.globals->g_LoggedIn.load(); }

std::int32_t CFrameLoginHost::TermsCount()
{
    return m_parts.settings != nullptr ? m_parts.settings->m_nTermsConditionCount.load() : m_terms;
}

void CFrameLoginHost::SetTermsCount(std::int32_t count)
{
    if (m_parts.settings != nullptr)
        m_parts.settings->m_nTermsConditionCount = count;
    else
        m_terms = count;
}

bool CFrameLoginHost::ShowTermsPage()
{
    if (IFrameLoginDialogs* dialogs = Dialogs())
        return dialogs->ShowTermsPage(m_parts.frame);
    CDHTMLDialogDlg page(m_parts.frame);
    return page.exec() == QDialog::Accepted;
}

bool CFrameLoginHost::ShowCircular()
{
    if (IFrameLoginDialogs* dialogs = Dialogs())
        return dialogs->ShowCircular(m_parts.frame);
    return RunSebiCircularPage(m_parts.frame);
}

TerminalRead CFrameLoginHost::ReadTerminal()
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

double CFrameLoginHost::ReadSebiCircular()
{
    VRK::UI::CVRKPRegistrySP holder;
    VRK::UI::CVRKPRegistry& registry = holder.Create(true, false);
    double value = 0;
    if (!registry.Open(kEnvCommonKey) || !registry.Read(kSebiCircularValue, value))
        return 0;
    return value;
}

void CFrameLoginHost::WriteSebiCircular(double today)
{
    VRK::UI::CVRKPRegistrySP holder;
    VRK::UI::CVRKPRegistry& registry = holder.Create(true, false);
    if (!registry.CreateKey(kEnvCommonKey) || !registry.Write(kSebiCircularValue, today))
        Log("cannot record the circular's day", "VRK::KORV::CFrameLoginHost");
}

double CFrameLoginHost::Today()
{
    // The day's start: today formatted and parsed back with the same pattern.
    const std::string text = VRK::Util::FormatTime(VRK::Util::Time64Now(), "yyyyMMdd", false);
    return static_cast<double>(VRK::Util::ParseDateTime(text, "yyyyMMdd", false));
}

void CFrameLoginHost::CloseProgram()
{
    if (m_parts.frame != nullptr)
        m_parts.frame->close();
}

void CFrameLoginHost::ClearAutoLogin()
{
    m_parts.globals->g_AutoLogin = false;
    if (IFrameLoginSession* session = Session())
        session->SetAutoLogin(false);
}

bool CFrameLoginHost::LoginDialogOpen(bool& passwordExpiredMode)
{
    passwordExpiredMode = false;
    IFrameLoginDialogs* dialogs = Dialogs();
    return dialogs != nullptr && dialogs->LoginDialogOpen(passwordExpiredMode);
}

void CFrameLoginHost::CancelOpenLoginDialog()
{
    if (IFrameLoginDialogs* dialogs = Dialogs())
        dialogs->CancelLoginDialog();
}

bool CFrameLoginHost::ServerSecondStep()
{
    IFrameLoginSession* session = Session();
    return session != nullptr && session->ServerSecondStep();
}

bool CFrameLoginHost::TakePasswordExpired()
{
    IFrameLoginSession* session = Session();
    return session != nullptr && session->TakePasswordExpired();
}

bool CFrameLoginHost::RunLoginDialog(LoginDialogMode mode)
{
    IFrameLoginDialogs* dialogs = Dialogs();
    if (dialogs == nullptr) {
        Log("no login dialog to run", "VRK::KORV::CFrameLoginHost");
        return false;
    }
    return dialogs->RunLoginDialog(mode, m_parts.frame);
}

bool CFrameLoginHost::SelectedServerKnown(std::string& name)
{
    IFrameLoginSession* session = Session();
    return session != nullptr && session->SelectedServerKnown(name);
}

void CFrameLoginHost::ReportMissingServer(const std::string& name)
{
    const std::string text = "The server \"" + name + "\" is not in the server list; nothing was connected.";
    Log(text, "VRK::KORV::CFrameLoginHost");
    if (m_parts.messageBox != nullptr) {
        VRK::UI::MessageBoxRequest request;
        request.caption = "Log In";
        request.text = text;
        request.iconKind = VRK::UI::MB_ICON_KIND_EXCLAMATION;
        m_parts.messageBox->Show(m_parts.frame, request);
    }
}

bool CFrameLoginHost::ConnectSession()
{
    IFrameLoginSession* session = Session();
    return session != nullptr && session->ConnectSession();
}

bool CFrameLoginHost::AskLogOut()
{
    if (IFrameLoginDialogs* dialogs = Dialogs())
        return dialogs->AskLogOut(m_parts.frame);
    return AskLogOutQuestion(m_parts.messageBox, m_parts.frame);
}

void CFrameLoginHost::SetFirstLogin(bool on) { m_parts.globals->g_FirstLogin = on; }

void CFrameLoginHost::SendPluginLogout()
{
    if (m_parts.services != nullptr && m_parts.services->plugins != nullptr)
        m_parts.services->plugins->PluginNotice(kPlgLogout);
}

WorkingOrdersOutcome CFrameLoginHost::AskWorkingOrders()
{
    if (m_parts.workingOrders == nullptr)
        return WorkingOrdersOutcome::NotAsked;
    return m_parts.workingOrders->Ask(WorkingOrdersRoad::LogOut);
}

void CFrameLoginHost::CancelAllOrders()
{
    if (m_parts.steps != nullptr)
        m_parts.steps->CancelAllOrdersOnLogOut();
}

void CFrameLoginHost::SendServerLogout()
{
    if (IFrameLoginSession* session = Session())
        session->SendServerLogout();
}

void CFrameLoginHost::SetLoggedOut()
{
    if (m_parts.loggedOut)
        m_parts.loggedOut();
}

void CFrameLoginHost::ApplicationFocus()
{
    if (QWidget* window = QApplication::activeWindow())
        window->activateWindow();
    else if (m_parts.frame != nullptr)
        m_parts.frame->activateWindow();
}

}  // namespace VRK::KORV
