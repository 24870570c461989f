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
    IFrameCommandProgram* program = m_commands ? m_commands->Services().program : nullptr;
    if (m_customMenuBar == nullptr || program == nullptr)
        return;
    m_customMenuBar->BuildPluginsMenu(program->PluginMenuCommands());
}

void CMainFrame::SetCommandServices(FrameCommandServices services)
{
    // What the frame knows itself fills what the program left empty.
    if (services.messageBox == nullptr)
        services.messageBox = m_ctx.messageBox;
    if (services.configIni.empty())
        services.configIni = m_ctx.configIni;
    if (services.appFolder.empty())
        services.appFolder = Globals().m_strAppFolder;
    if (services.useBalance == nullptr && m_ctx.net != nullptr)
        services.useBalance = &m_ctx.net->UseBalance();
    IFrameCommandFrame& host = *this;
    m_commands = std::make_unique<CFrameCommands>(this, host, std::move(services));
}

bool CMainFrame::LoggedIn() { return Globals().g_LoggedIn.load(); }
std::int32_t CMainFrame::UserType() { return ContextUserType(m_ctx); }
std::string CMainFrame::LoginId() { return m_ctx.login != nullptr ? m_ctx.login->GetLoginId() : std::string(); }
bool CMainFrame::IdleLockShown() { return m_sessionEvents->IdleLockShown(); }

VRK::UI::CommandVisibility CMainFrame::CommandVisibility()
{
    return m_customMenuBar != nullptr ? m_customMenuBar->Visibility() : VRK::UI::CommandVisibility{};
}

void CMainFrame::LockWorkstation() { m_sessionEvents->OnLockWorkstation(); }

void CMainFrame::ShowGlobalProperty()
{
    if (m_wndPropertyBar)
        m_wndPropertyBar->OnGlobalProperty();
}

void CMainFrame::RequestSelected(QDialog&)
{
    // The dialog is not shown yet: the focus is still where the user left it.
    if (m_selectorBar)
        m_selectorBar->RequestSelectedScript(QApplication::focusWidget());
}

void CMainFrame::ClearErrorReportBadge()
{
    m_status.SetUnreadErrorReports(0);
    m_status.SetErrorReportBadge(0);
}

// The Window menu's tab-group commands act on the current page of the active group, as
// the tab's own menu acts on its page.
void CMainFrame::NewTabGroup(bool vertical)
{
    OnActivePage(vertical ? kCommandNewVerticalTabGroup : kCommandNewHorizontalTabGroup);
}

void CMainFrame::MoveToNextTabGroup(bool next)
{
    OnActivePage(next ? kCommandMoveNextTabGroup : kCommandMovePreviousTabGroup);
}

// "Tabbed Document" switches the documents' area between its tab groups and ordinary
// sub-windows inside it; the groups come back as they were.
void CMainFrame::TabbedDocument() { m_mdiArea->SetTabbedDocuments(!m_mdiArea->TabbedDocuments()); }
bool CMainFrame::TabbedDocuments() { return m_mdiArea->TabbedDocuments(); }
void CMainFrame::ShowConnectionStatus(int) { m_sessionEvents->ShowConnectionStatus(); }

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
