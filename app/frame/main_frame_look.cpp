// The look on the frame: the theme dialog's two modes, the tab groups' docking tab look and
// grid colours.
#include <QFrame>
#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/app_object.h"
#include "app/frame/layout/app_look_host.h"
#include "app/frame/layout/tab_group_area.h"
#include "app/frame/main_frame.h"
#include "app/settings/app_settings.h"
#include "base/log/vrk_log.h"
#include "net/broadcast/session_hub.h"
#include "ui/theme/status_grid.h"
#include "ui/theme/visual_theme.h"

namespace VRK::KORV {

namespace {

// The rounded docking tabs of the VS 2005 look.
constexpr int kStyleTabRounded = 6;

}  // namespace

void CMainFrame::ShowAppLookAtStartup()
{
    if (m_ctx.settings == nullptr)
        return;
    CAppLookHost host(*m_ctx.settings, CKORVUApp::Instance(), this);
    VRK::KORV::ShowAppLookAtStartup(host, this);
}

void CMainFrame::OnApplicationTheme()
{
    if (m_ctx.settings == nullptr)
        return;
    CAppLookHost host(*m_ctx.settings, CKORVUApp::Instance(), this);
    ShowAppLookDialog(host, this);
}

bool CMainFrame::OnLookCommand(int id)
{
    if (id != kCommandApplicationTheme)
        return false;
    OnApplicationTheme();
    return true;
}

void CMainFrame::ApplyTabLook(const VRK::UI::CVRKPTabLook& look)
{
    const bool rounded = look.styleTabWnd == kStyleTabRounded;
    const bool raised = rounded || look.tabs3dXP;
    m_mdiArea->setProperty("tabStyle", look.styleTabWnd);
    m_mdiArea->setProperty("roundedAutohideButtons", look.roundedAutohideButtons);
    for (int i = 0; i < m_mdiArea->GroupCount(); ++i) {
        QTabWidget* group = m_mdiArea->Group(i);
        if (group == nullptr)
            continue;
        if (raised)
            group->setDocumentMode(false);
        if (rounded)
            group->setTabShape(QTabWidget::Rounded);
    }
}

void CMainFrame::ApplyGridColors(VRK::UI::CKORVUGridCtrl* grid) { VRK::UI::ApplyGridColors(grid); }

}  // namespace VRK::KORV
