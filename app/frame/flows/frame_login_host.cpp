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
    if (Services() != nullptr && Services()->showTermsPage)
        return Services()->showTermsPage(m_parts.frame);
    CDHTMLDialogDlg page(m_parts.frame);
    return page.exec() == QDialog::Accepted;
}

bool CFrameLoginHost::ShowCircular()
{
    if (Services() != nullptr && Services()->showCircular)
        return Services()->showCircular(m_parts.frame);
    CSebiCircular page(m_parts.frame);
    return page.exec() == QDialog::Accepted;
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
    if (Services() != nullptr && Services()->closeProgram)
        Services()->closeProgram();
    else if (m_parts.frame != nullptr)
        m_parts.frame->close();
}

void CFrameLoginHost::ClearAutoLogin()
{
    m_parts.globals->g_AutoLogin = false;
    if (Services() != nullptr && Services()->setAutoLogin)
        Services()->setAutoLogin(false);
}

bool CFrameLoginHost::LoginDialogOpen(bool& passwordExpiredMode)
{
    passwordExpiredMode = false;
    return Services() != nullptr && Services()->loginDialogOpen && Services()->loginDialogOpen(passwordExpiredMode);
}

void CFrameLoginHost::CancelOpenLoginDialog()
{
    if (Services() != nullptr && Services()->cancelLoginDialog)
        Services()->cancelLoginDialog();
}

bool CFrameLoginHost::ServerSecondStep()
{
    return Services() != nullptr && Services()->serverSecondStep && Services()->serverSecondStep();
}

bool CFrameLoginHost::TakePasswordExpired()
{
    return Services() != nullptr && Services()->takePasswordExpired && Services()->takePasswordExpired();
}

bool CFrameLoginHost::RunLoginDialog(LoginDialogMode mode)
{
    if (Services() == nullptr || !Services()->runLoginDialog) {
        Log("no login dialog to run", "VRK::KORV::CFrameLoginHost");
        return false;
    }
    return Services()->runLoginDialog(mode, m_parts.frame);
}

bool CFrameLoginHost::SelectedServerKnown(std::string& name)
{
    return Services() != nullptr && Services()->selectedServerKnown && Services()->selectedServerKnown(name);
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
    return Services() != nullptr && Services()->connectSession && Services()->connectSession();
}

bool CFrameLoginHost::AskLogOut()
{
    if (Services() != nullptr && Services()->askLogOut)
        return Services()->askLogOut();
    if (m_parts.messageBox == nullptr)
        return false;
    VRK::UI::MessageBoxRequest request;
    request.caption = "LogOut";
    request.text = "Are you sure want to LogOut ?";
    request.buttonKind = VRK::UI::MB_KIND_YESNO;
    request.iconKind = VRK::UI::MB_ICON_KIND_QUESTION;
    return m_parts.messageBox->Show(m_parts.frame, request) == VRK::UI::IDYES;
}

void CFrameLoginHost::SetFirstLogin(bool on) { m_parts.globals->g_FirstLogin = on; }

void CFrameLoginHost::SendPluginLogout()
{
    if (Services() != nullptr && Services()->pluginNotice)
        Services()->pluginNotice(kPlgLogout);
}

WorkingOrdersOutcome CFrameLoginHost::AskWorkingOrders()
{
    if (m_parts.workingOrders == nullptr)
        return WorkingOrdersOutcome::NotAsked;
    return m_parts.workingOrders->Ask(WorkingOrdersRoad::LogOut);
}

void CFrameLoginHost::CancelAllOrders()
{
    if (m_parts.cancelAllOrders)
        m_parts.cancelAllOrders();
}

void CFrameLoginHost::SendServerLogout()
{
    if (Services() != nullptr && Services()->sendServerLogout)
        Services()->sendServerLogout();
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
