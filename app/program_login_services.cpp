#include "app/program_login_services.h"

#include <QDialog>
#include <utility>

#include "app/frame/dialogs/broadcast_status_host.h"
#include "app/frame/dialogs/login_dialog_session.h"
#include "app/frame/dialogs/terms_dialogs.h"
#include "app/frame/flows/frame_login_host.h"
#include "app/frame/flows/login_flow.h"
#include "app/frame/main_frame.h"
#include "app/manual_trade_program.h"
#include "app/session_root.h"
#include "app/settings/app_settings.h"
#include "app/shell_globals.h"
#include "base/app_globals.h"
#include "base/ini_file.h"
#include "base/log/vrk_log.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/session/session_dispatch.h"
#include "net/access/message_codes.h"
#include "net/access/server_table.h"
#include "net/broadcast/session_hub.h"
#include "ui/login/second_factor_rules.h"
#include "plugins/plugin_host.h"
#include "plugins/plugin_inventory_services.h"
#include "plugins/plugin_update_window.h"
#include "positions/manual_trade_messages.h"
#include "ui/login/broadcast_status_dialog.h"
#include "ui/login/forgot_password_dialog.h"
#include "ui/login/login_dialog.h"
#include "ui/login/second_factor_dialogs.h"
#include "ui/window_targets.h"

namespace VRK::KORV {

// ---- the log-in dialogs ----------------------------------------------------------------------

bool CProgramLoginDialogs::RunLoginDialog(LoginDialogMode mode, QWidget* frame)
{
    CSessionRoot& sessions = *m_owners.sessions;
    CAppGlobals& globals = m_owners.globals;
    CLoginDialogSession access(sessions.Servers(), sessions.LoginFlags(), &sessions.Net().Login());
    VRK::UI::LoginDialogParts parts;
    parts.Tables.Access = &access;
    parts.Tables.Login = &sessions.Login();
    parts.Tables.Session = &sessions.Tables();
    parts.Tables.Starter = &m_owners.starter;
    parts.ForgotPassword = m_owners.forgotPassword.data();
    parts.Box = &m_owners.messageBox;
    parts.ConfigIniPath = globals.m_strConfigIni;
    parts.Startup.PasswordRetain = m_owners.settings.m_bPasswordRetain;
    // A copy restarted by the update logs in with the credentials handed over, once.
    parts.Startup.CommandLineUserId = std::exchange(globals.m_strRestartLoginId, std::string());
    parts.Startup.CommandLinePassword = std::exchange(globals.m_strRestartPassword, std::string());
    VRK::UI::DlgKORVULogin dialog(std::move(parts), frame);
    dialog.SetForgotPasswordMode(mode == LoginDialogMode::SecondStep);
    dialog.SetChangePasswordAtStart(mode == LoginDialogMode::PasswordExpired);
    dialog.SetReLogin(!globals.g_FirstLogin);
    // Open from its show on; the pointer clears itself when the dialog ends.
    m_open = &dialog;
    return dialog.exec() == QDialog::Accepted;
}

bool CProgramLoginDialogs::LoginDialogOpen(bool& passwordExpiredMode)
{
    VRK::UI::DlgKORVULogin* open = m_open.data();
    passwordExpiredMode = open != nullptr && open->ChangePasswordAtStart();
    return open != nullptr;
}

void CProgramLoginDialogs::CancelLoginDialog()
{
    if (VRK::UI::DlgKORVULogin* open = m_open.data())
        open->reject();
}

bool CProgramLoginDialogs::ShowOpenLoginDialog()
{
    VRK::UI::DlgKORVULogin* open = m_open.data();
    if (open != nullptr)
        open->OnShowLoginDialog();
    return open != nullptr;
}

// The broker's terms page, as config.ini names it.
bool CProgramLoginDialogs::ShowTermsPage(QWidget* frame)
{
    CDHTMLDialogDlg page(frame, TermsPageOptions{m_owners.globals.m_commonSettings.htmlLink, {}, {}});
    return page.exec() == QDialog::Accepted;
}

bool CProgramLoginDialogs::ShowCircular(QWidget* frame) { return RunSebiCircularPage(frame); }

bool CProgramLoginDialogs::AskLogOut(QWidget* frame) { return AskLogOutQuestion(&m_owners.messageBox, frame); }

void CProgramLoginDialogs::ShowBroadcastStatus(QWidget* frame)
{
    CBroadcastDialogHost host(m_owners.sessions->Net());
    VRK::UI::OnBroadcast(host, &m_owners.messageBox, frame,
                         &m_owners.targets.Target(VRK::UI::WindowRole::BroadcastStatusDialog));
}

VRK::Platform::LRESULT CProgramLoginDialogs::AnswerSecondFactor(VRK::Platform::WPARAM request, QWidget* frame)
{
    return VRK::UI::C2FALoginQueDlg::AnswerSecondFactor(request, m_owners.secondFactorAnswers, frame);
}

// ---- the session's side ------------------------------------------------------------------------

void CProgramLoginSession::SetAutoLogin(bool on) { m_sessions->LoginFlags().AutoLoginArmed = on; }

bool CProgramLoginSession::ServerSecondStep() { return m_sessions->Tables().ForgotModeRequested.load(); }

bool CProgramLoginSession::TakePasswordExpired() { return m_sessions->Tables().PasswordExpired.exchange(false); }

bool CProgramLoginSession::SelectedServerKnown(std::string& name)
{
    name = m_sessions->Servers().SelectedServer();
    return m_sessions->Servers().Contains(name);
}

bool CProgramLoginSession::ConnectSession()
{
    const bool had = m_sessions->Connected();
    LoginInfo& login = m_sessions->Login();
    if (!m_sessions->LogIn(login.GetLoginId(), login.GetPassword(), login.GetHostAddress()))
        VRK::Util::CVRKLog::Log("the session could not be connected", 0, "VRK::KORV::CProgramLoginSession", __LINE__);
    return had;
}

void CProgramLoginSession::SendServerLogout()
{
    VRK::Base::CTagValueMessage request;
    request.Add(VRK::Tag::MessageCode, VRK::Net::MSG_LOGOUT_REPLY);
    request.AddStdString(VRK::Tag::UserID, m_sessions->Login().GetLoginId());
    // The server closes the line after its answer, perhaps before the answer is read: that
    // close is the user's doing, not a lost connection to announce.
    m_sessions->Session().SetReportDisconnect(false);
    if (!m_sessions->Session().Send(request))
        VRK::Util::CVRKLog::Log("the log-out request could not be sent", 0, "VRK::KORV::CProgramLoginSession",
                                __LINE__);
}

// ---- the plug-in host --------------------------------------------------------------------------

VRK::Plugins::CPluginHost* CProgramPluginCommands::Host() const
{
    return m_owners.sessions ? &m_owners.sessions->PluginHost() : nullptr;
}

void CProgramPluginCommands::LoadPlugins()
{
    if (!m_owners.sessions)
        return;
    m_owners.sessions->LoadPlugins();
    // The loader's last step: the plug-ins' commands join the menu bar.
    if (m_owners.frame)
        m_owners.frame->BuildPluginsMenu();
}

void CProgramPluginCommands::PluginUpdateList()
{
    if (m_owners.updateWindow)
        m_owners.updateWindow->ShowUpdateList(VRK::Plugins::ShowUpdateListFirst(
            VRK::Util::ReadIniString(m_owners.globals.m_strConfigIni, "COMMON", "DOIT")));
}

void CProgramPluginCommands::PluginNotice(std::uint16_t code)
{
    VRK::Plugins::CPluginHost* host = Host();
    if (host == nullptr)
        return;
    VRK::Base::CTagValueMessage notice;
    notice.Add(VRK::Tag::MessageCode, code);
    host->HandlePluginData(notice);
}

// A plug-in command's id runs the command as its menu item does.
bool CProgramPluginCommands::PluginCommand(int id)
{
    VRK::Plugins::CPluginHost* host = Host();
    return host != nullptr && id > 0 && id <= 0xFFFF && host->OnPluginCommand(static_cast<std::uint16_t>(id)) != 0;
}

// The post-login downloads are complete: the host event, the start-up notice with the
// user-risk dialog after it (the frame receivers' RunUserRiskDialog), the load-complete entries.
void CProgramPluginCommands::LoginCompleted()
{
    VRK::Plugins::CPluginHost* host = Host();
    if (host == nullptr)
        return;
    host->SendLoginCompleted();
    // Trade files other systems write join the manual trades from now on.
    if (!m_owners.sessions->IsShutDown())
        StartManualTradeAutoImport(m_owners.positions.ManualTrades, m_owners.masters, m_owners.globals.m_strAppFolder,
                                   m_owners.targets.Target(VRK::UI::WindowRole::MainFrame), m_owners.uiObject, host);
}

// ---- the manual trades -------------------------------------------------------------------------

VRK::Platform::LRESULT CProgramManualTradeChanges::ManualTradeChange(VRK::Platform::WPARAM kind,
                                                                     VRK::Platform::LPARAM record)
{
    if (record == 0)
        return VRK::Platform::LRESULT{1};
    return VRK::Platform::LRESULT{ApplyManualTradeChange(m_positions.ManualTrades, m_positions.Engine,
                                                         static_cast<std::int32_t>(kind),
                                                         *reinterpret_cast<const TradeRecord*>(record))};
}

VRK::Platform::LRESULT CProgramManualTradeChanges::ManualTradeAdd(VRK::Platform::LPARAM record)
{
    if (record != 0)
        ApplyManualTradeAdd(m_positions.ManualTrades, m_positions.Engine, *reinterpret_cast<const TradeRecord*>(record));
    return VRK::Platform::LRESULT{0};
}

}  // namespace VRK::KORV
