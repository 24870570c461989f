// The frame's side of its commands: the custom menu bar, the command table's services with
// the frame's own defaults, and the update rules when a menu is about to show.
#include <QApplication>
#include <QMenu>
#include <QToolBar>

#include "app/frame/commands/command_ids.h"
#include "app/frame/commands/frame_commands.h"
#include "app/frame/commands/global_property_command.h"
#include "app/frame/flows/login_flow.h"
#include "app/frame/layout/selector_bar.h"
#include "app/frame/layout/tab_group_area.h"
#include "app/frame/main_frame.h"
#include "app/shell_globals.h"
#include "base/app_globals.h"
#include "net/broadcast/session_hub.h"
#include "ui/docking/tab_wnd.h"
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
    // A merge of the plug-ins' menus puts the frame's buttons back as the menu changes do:
    // the order buttons only for the users who trade.
    bar->OnAddOrderButtons = [this] { OnUpdateFrameMenu(); };
    // The saved menu's load returns the bar to its own menus, "Custom" among them.
    connect(bar, &VRK::UI::CCustomMenuBar::menuReset, this, [this] { HideCustomMenu(); });
    RebuildMenuBar();
    return bar;
}

void CMainFrame::RebuildMenuBar()
{
    if (m_customMenuBar == nullptr)
        return;
    m_customMenuBar->RestoreOriginalstate();
    BuildPluginsMenu();
    HideCustomMenu();
}

void CMainFrame::BuildPluginsMenu()
{
    // Before the program lends its services there are no plug-ins to merge.
    if (m_customMenuBar == nullptr || !m_commands || !m_commands->Services().pluginMenuCommands)
        return;
    m_customMenuBar->BuildPluginsMenu(m_commands->Services().pluginMenuCommands());
}

void CMainFrame::SetCommandServices(FrameCommandServices services)
{
    // What the frame knows itself fills what the program left empty.
    if (!services.loggedIn)
        services.loggedIn = [this] { return Globals().g_LoggedIn.load(); };
    if (!services.userType)
        services.userType = [this] { return m_ctx.userType ? m_ctx.userType() : 0; };
    if (!services.loginId)
        services.loginId = [this] { return m_ctx.login != nullptr ? m_ctx.login->GetLoginId() : std::string(); };
    if (!services.idleLockShown)
        services.idleLockShown = [this] { return m_sessionEvents->IdleLockShown(); };
    if (!services.commandVisibility)
        services.commandVisibility = [this] {
            return m_customMenuBar != nullptr ? m_customMenuBar->Visibility() : VRK::UI::CommandVisibility{};
        };
    if (services.messageBox == nullptr)
        services.messageBox = m_ctx.messageBox;
    if (services.configIni.empty())
        services.configIni = m_ctx.configIni;
    if (services.appFolder.empty())
        services.appFolder = Globals().m_strAppFolder;
    if (services.useBalanceBusy == nullptr && m_ctx.net != nullptr) {
        services.useBalanceBusy = &m_ctx.net->UseBalanceBusyFlag();
        services.useBalanceTotal = &m_ctx.net->UseBalanceTotalValue();
    }
    if (!services.showGlobalProperty)
        services.showGlobalProperty = [this] {
            if (m_wndPropertyBar)
                m_wndPropertyBar->OnGlobalProperty();
        };
    if (!services.showConnectionStatus)
        services.showConnectionStatus = [this](int) { m_sessionEvents->ShowConnectionStatus(); };
    // Opening the error-report window reads every report: the program's store first, then
    // the frame's count and badge.
    services.clearErrorReportBadge = [this, stored = std::move(services.clearErrorReportBadge)] {
        if (stored)
            stored();
        m_status.SetUnreadErrorReports(0);
        m_status.SetErrorReportBadge(0);
    };
    if (!services.requestSelected)
        services.requestSelected = [this](QDialog&) {
            // The dialog is not shown yet: the focus is still where the user left it.
            if (m_selectorBar)
                m_selectorBar->RequestSelectedScript(QApplication::focusWidget());
        };
    if (!services.lockWorkstation)
        services.lockWorkstation = [this] { m_sessionEvents->OnLockWorkstation(); };
    // The Window menu's tab-group commands act on the current page of the active group, as
    // the tab's own menu acts on its page.
    if (!services.newTabGroup)
        services.newTabGroup = [this](bool vertical) {
            OnActivePage(vertical ? kCommandNewVerticalTabGroup : kCommandNewHorizontalTabGroup);
        };
    if (!services.moveToNextTabGroup)
        services.moveToNextTabGroup = [this](bool next) {
            OnActivePage(next ? kCommandMoveNextTabGroup : kCommandMovePreviousTabGroup);
        };
    // "Tabbed Document" switches the documents' area between its tab groups and ordinary
    // sub-windows inside it; the groups come back as they were.
    if (!services.tabbedDocument)
        services.tabbedDocument = [this] { m_mdiArea->SetTabbedDocuments(!m_mdiArea->TabbedDocuments()); };
    if (!services.tabbedDocuments)
        services.tabbedDocuments = [this] { return m_mdiArea->TabbedDocuments(); };
    m_commands = std::make_unique<CFrameCommands>(this, std::move(services));
}

void CMainFrame::OnActivePage(int command)
{
    QTabWidget* group = m_mdiArea->ActiveGroup();
    if (group == nullptr)
        group = m_mdiArea->Group(0);
    if (QWidget* page = group != nullptr ? group->currentWidget() : nullptr)
        m_mdiArea->OnTabCommand(command, page);
}

CFrameCommands& CMainFrame::Commands()
{
    if (!m_commands)
        SetCommandServices({});
    return *m_commands;
}

void CMainFrame::RequestUseBalance() { Commands().OnRefreshUseBalance(); }

}  // namespace VRK::KORV
