#include "ui/theme/app_look_apply.h"

#include <QApplication>
#include <QGuiApplication>

#include "ui/theme/global_data.h"
#include "ui/theme/visual_theme.h"

namespace VRK::UI {

namespace {

// The wait cursor for the length of an apply, when there is a display to show it.
class CWaitCursor {
public:
    CWaitCursor() : m_shown(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
    {
        if (m_shown)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~CWaitCursor()
    {
        if (m_shown)
            QGuiApplication::restoreOverrideCursor();
    }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    bool m_shown;
};

}  // namespace

AppLookPlan ApplyAppLook(const ThemeSettings& settings, IAppLookHost& host)
{
    CWaitCursor wait;
    const bool frame = host.HasMainFrame();
    if (frame)
        host.HoldFrameUpdates(true);

    const ThemeDisplayInfo display{globalData.m_nBitsPerPixel, globalData.m_bIsRemoteSession};
    const AppLookPlan plan = CAppLookRules::PlanApply(settings, host.GetAppThemeFlags(), display);

    if (plan.autoGrayscaleImages)
        CVRKPVisualManagerVS2012::m_bAutoGrayscaleImages = *plan.autoGrayscaleImages;
    if (plan.accentColor)
        CVRKPVisualManagerVS2012::SetAccentColor(*plan.accentColor);
    if (plan.themeId) {
        // A style outside a theme's list leaves the current look; so does an id that is
        // no look.
        if (SetVisualTheme(*plan.themeId, plan.korvuManager ? &kKORVUDefualtClass : nullptr))
            host.SetApplicationLookId(*plan.themeId);
    }
    host.SetAppThemeFlags(plan.flags);
    if (plan.setDockMode)
        host.SetDockMode(kDockTypeSmart, kSmartDockTheme);

    CVRKPTooltipManager::SetTooltipParams(plan.extendedTooltips);

    if (frame) {
        host.SetFrameAppLook(plan.themeIndex);
        host.ApplyMDITabSettings(plan.tabs);
        host.HoldFrameUpdates(false);
        host.RedrawFrame();
    }
    return plan;
}

}  // namespace VRK::UI
