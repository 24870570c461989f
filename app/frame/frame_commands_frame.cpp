// The frame's side of its commands: the custom menu bar, the command table's services with
// the frame's own defaults, and the update rules when a menu is about to show.
#include <QMenu>
#include <QToolBar>

#include "app/app_globals.h"
#include "app/frame/command_ids.h"
#include "app/frame/frame_commands.h"
#include "app/frame/global_property_command.h"
#include "app/frame/login_flow.h"
#include "app/frame/main_frame.h"
#include "base/app_globals.h"
#include "net/net_globals.h"
#include "ui/menubar/custom_menu_bar.h"

namespace VRK::KORV {

VRK::UI::CCustomMenuBar* CMainFrame::CreateCustomMenuBar()
{
    auto* bar = new VRK::UI::CCustomMenuBar(this);
    bar->setProperty("controlId", kMenuBarId);
    bar->SetDefaultMenu(FrameMenuDefinition());
    bar->SetAccelerators(FrameAccelerators());
    setMenuBar(bar);
    m_customMenuBar = bar;
    connect(bar, &VRK::UI::CCustomMenuBar::commandTriggered, this,
            [this](int id) { OnCommand(static_cast<WPARAM>(id), 0); });
    connect(bar, &VRK::UI::CCustomMenuBar::menuAboutToShow, this, [this](QMenu* menu) {
        if (menu != nullptr)
            Commands().UpdateMenu(*menu);
    });
    return bar;
}

void CMainFrame::SetCommandServices(FrameCommandServices services)
{
    // What the frame knows itself fills what the program left empty.
    if (!services.loggedIn)
        services.loggedIn = [] { return g_AppGlobals.g_LoggedIn.load(); };
    if (!services.userType)
        services.userType = [this] { return m_ctx.userType ? m_ctx.userType() : 0; };
    if (!services.loginId)
        services.loginId = [this] { return m_ctx.login != nullptr ? m_ctx.login->GetLoginId() : std::string(); };
    if (!services.idleLockShown)
        services.idleLockShown = [this] { return m_bIdleLockShown; };
    if (services.messageBox == nullptr)
        services.messageBox = m_ctx.messageBox;
    if (services.configIni.empty())
        services.configIni = m_ctx.configIni;
    if (services.appFolder.empty())
        services.appFolder = g_AppGlobals.m_strAppFolder;
    if (services.useBalanceBusy == nullptr && m_ctx.net != nullptr) {
        services.useBalanceBusy = &m_ctx.net->UseBalanceRequested;
        services.useBalanceTotal = &m_ctx.net->UseBalanceTotal;
    }
    if (!services.showGlobalProperty)
        services.showGlobalProperty = [this] {
            if (m_wndPropertyBar)
                m_wndPropertyBar->OnGlobalProperty();
        };
    if (!services.showConnectionStatus)
        services.showConnectionStatus = [this](int) { ShowConnectionStatus(); };
    m_commands = std::make_unique<CFrameCommands>(this, std::move(services));
}

CFrameCommands& CMainFrame::Commands()
{
    if (!m_commands)
        SetCommandServices({});
    return *m_commands;
}

void CMainFrame::RequestUseBalance() { Commands().OnRefreshUseBalance(); }

}  // namespace VRK::KORV
