// The theme's tab and pane settings on the frame, the menu bar's order buttons, and the
// docking layout and tab groups in the workspace.
#include <QDockWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include "app/frame/layout/dock_state.h"
#include "app/frame/documents/korvu_doc.h"
#include "app/frame/main_frame.h"
#include "app/frame/layout/tab_group_area.h"
#include "base/app_globals.h"
#include "ui/docking/dock_manager_xml.h"

namespace VRK::KORV {

int MDITabStyle(const MDITabSettings& settings)
{
    if (settings.theme3or6 && settings.themeNotZero)
        return 5;
    if (settings.oneNoteTabs)
        return 4;
    return 0;
}

VRK::UI::DockingSwitches DockingSwitchesOf(const MDITabSettings& settings)
{
    VRK::UI::DockingSwitches switches;
    switches.tabStyle = MDITabStyle(settings);
    switches.flatTabs = settings.flatTheme;
    switches.tabColours = settings.dockingTabColours;
    switches.tabSwap = true;
    switches.showOnClick = settings.showHiddenOnClick;
    switches.animation = settings.autoHideAnimation;
    switches.maximizeUndocked = settings.maximizeUndocked;
    switches.doubleClickMaximizes = settings.doubleClickMaximizes;
    return switches;
}

void CMainFrame::ApplyMDITabSettings(const MDITabSettings& settings)
{
    m_tabStyle = MDITabStyle(settings);
    const VRK::UI::DockingSwitches switches = DockingSwitchesOf(settings);
    m_mdiArea->ApplySwitches(switches);
    m_layout->DockManager().ApplySwitches(switches);
    SendThemeChanged();
    const std::int32_t userType = ContextUserType(m_ctx);
    if (userType == 3 || userType == 2)
        m_figures->AddOrderButtons();
    else
        m_figures->DropOrderButtons();
    m_figures->AdjustSize();
    SetFrameTitle(m_ctx.login != nullptr ? m_ctx.login->GetLoginId() : std::string(), std::string());
}

}  // namespace VRK::KORV
