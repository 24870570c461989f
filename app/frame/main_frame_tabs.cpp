// The theme's tab and pane settings on the frame, and the menu bar's order buttons.
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include "app/frame/main_frame.h"
#include "app/frame/tab_group_area.h"
#include "base/app_globals.h"

namespace VRK::KORV {

int MDITabStyle(const MDITabSettings& settings)
{
    if (settings.theme3or6 && settings.themeNotZero)
        return 5;
    if (settings.oneNoteTabs)
        return 4;
    return 0;
}

void CMainFrame::ApplyMDITabSettings(const MDITabSettings& settings)
{
    m_tabStyle = MDITabStyle(settings);
    for (int i = 0; i < m_mdiArea->GroupCount(); ++i) {
        QTabWidget* group = m_mdiArea->Group(i);
        if (group == nullptr)
            continue;
        group->setDocumentMode(settings.flatTheme || m_tabStyle == 0);
        group->setTabShape(m_tabStyle == 4 ? QTabWidget::Triangular : QTabWidget::Rounded);
    }
    SendThemeChanged();
    const std::int32_t userType = m_ctx.userType ? m_ctx.userType() : 0;
    if (userType == 3 || userType == 2) {
        AddOrderToolbarButtons();
    } else {
        // By command id, each once: whatever stands at a position, only these two go.
        for (int command : {kCommandCancelAll, kCommandStopAll}) {
            auto it = m_figureButtons.find(command);
            if (it == m_figureButtons.end())
                continue;
            it->second->deleteLater();
            it->second->setParent(nullptr);
            m_figureButtons.erase(it);
        }
    }
    if (m_wndMenuBar != nullptr)
        m_wndMenuBar->adjustSize();
    SetFrameTitle(m_ctx.login != nullptr ? m_ctx.login->GetLoginId() : std::string(), std::string());
}

}  // namespace VRK::KORV
