#include "app/frame/layout/app_look_host.h"

#include <QApplication>
#include <QWidget>
#include <string>

#include "app/app_object.h"
#include "app/frame/main_frame.h"
#include "app/settings/app_settings.h"
#include "base/log/vrk_log.h"
#include "ui/theme/app_look_dlg.h"
#include "ui/theme/visual_theme.h"

namespace VRK::KORV {

CAppLookHost::CAppLookHost(AppSettings& settings, CKORVUApp* app, CMainFrame* frame)
    : m_settings(settings), m_app(app), m_frame(frame)
{}

VRK::UI::ThemeSettings CAppLookHost::GetThemeSettings() const
{
    VRK::UI::ThemeSettings s;
    s.appLook = m_settings.m_nAppLook;
    s.oneNoteTabs = m_settings.m_bOneNoteTabs;
    s.dockTabColors = m_settings.m_bDockTabColors;
    s.roundedTabs = m_settings.m_bRoundedTabs;
    s.customTooltips = m_settings.m_bCustomTooltips;
    s.appStyle = m_settings.m_nAppStyle;
    s.appStyle2010 = m_settings.m_nAppStyle2010;
    s.appStyle2013 = m_settings.m_nAppStyle2013;
    s.appStyle2016 = m_settings.m_nAppStyle2016;
    s.appStyleVS2012 = m_settings.m_nAppStyleVS2012;
    s.grayIcons = m_settings.m_bGrayIcons;
    s.accentColor = m_settings.m_nAccentColor;
    s.maximizeFloatingPanes = m_settings.m_bMaximizeFloatingPanes;
    s.dblClickMaximizeFloatingPanes = m_settings.m_bDblClickMaximizeFloatingPanes;
    s.showHiddenPanesOnClick = m_settings.m_bShowHiddenPanesOnClick;
    s.autoHidePanesAnimation = m_settings.m_bAutoHidePanesAnimation;
    return s;
}

void CAppLookHost::SetThemeSettings(const VRK::UI::ThemeSettings& s)
{
    m_settings.m_nAppLook = s.appLook;
    m_settings.m_bOneNoteTabs = s.oneNoteTabs;
    m_settings.m_bDockTabColors = s.dockTabColors;
    m_settings.m_bRoundedTabs = s.roundedTabs;
    m_settings.m_bCustomTooltips = s.customTooltips;
    m_settings.m_nAppStyle = s.appStyle;
    m_settings.m_nAppStyle2010 = s.appStyle2010;
    m_settings.m_nAppStyle2013 = s.appStyle2013;
    m_settings.m_nAppStyle2016 = s.appStyle2016;
    m_settings.m_nAppStyleVS2012 = s.appStyleVS2012;
    m_settings.m_bGrayIcons = s.grayIcons;
    m_settings.m_nAccentColor = s.accentColor;
    m_settings.m_bMaximizeFloatingPanes = s.maximizeFloatingPanes;
    m_settings.m_bDblClickMaximizeFloatingPanes = s.dblClickMaximizeFloatingPanes;
    m_settings.m_bShowHiddenPanesOnClick = s.showHiddenPanesOnClick;
    m_settings.m_bAutoHidePanesAnimation = s.autoHidePanesAnimation;
}

bool CAppLookHost::GetAppLookShow() const { return m_settings.m_bAppLookShow; }

void CAppLookHost::SetAppLookShow(bool show) { m_settings.m_bAppLookShow = show; }

VRK::UI::AppThemeFlags CAppLookHost::GetAppThemeFlags() const
{
    if (m_app == nullptr)
        return m_flags;
    return {m_app->m_appearance[0], m_app->m_appearance[1], m_app->m_appearance[2], m_app->m_appearance[3]};
}

void CAppLookHost::SetAppThemeFlags(const VRK::UI::AppThemeFlags& flags)
{
    m_flags = flags;
    if (m_app == nullptr)
        return;
    m_app->m_appearance[0] = flags.flag1;
    m_app->m_appearance[1] = flags.flag2;
    m_app->m_appearance[2] = flags.flag3;
    m_app->m_appearance[3] = flags.flag4;
}

void CAppLookHost::SetApplicationLookId(int themeId)
{
    m_lookId = themeId;
    m_settings.m_nAppLookId = themeId;
    if (m_app != nullptr)
        m_app->SetLookId(themeId);
}

void CAppLookHost::RestoreApplicationLook()
{
    m_lookId = m_settings.m_nAppLookId;
    if (m_app != nullptr) {
        m_app->SetLookId(m_lookId);
        m_app->SetDefaultVisualManager();
    } else {
        VRK::UI::SetDefaultVisualManager(m_lookId);
    }
}

int CAppLookHost::ApplicationLookId() const { return m_app != nullptr ? m_app->LookId() : m_lookId; }

bool CAppLookHost::HasMainFrame() const { return !m_frame.isNull(); }

void CAppLookHost::HoldFrameUpdates(bool hold)
{
    if (m_frame)
        m_frame->setUpdatesEnabled(!hold);
}

void CAppLookHost::SetFrameAppLook(int themeIndex)
{
    if (m_frame)
        m_frame->SetAppLook(themeIndex);
}

void CAppLookHost::ApplyMDITabSettings(const VRK::UI::MdiTabSettings& tabs)
{
    if (!m_frame)
        return;
    MDITabSettings frameTabs;
    frameTabs.oneNoteTabs = tabs.oneNoteTabs;
    frameTabs.oneNoteTabs2 = tabs.oneNoteTabs2;
    frameTabs.themeNotZero = tabs.themeNotZero;
    frameTabs.dockingTabColours = tabs.dockingTabColours;
    frameTabs.theme3or6 = tabs.theme3or6;
    frameTabs.tabValueT = tabs.tabValueT;
    frameTabs.flatTheme = tabs.flatTheme;
    frameTabs.tabValueG = tabs.tabValueG ? 1 : 0;
    frameTabs.maximizeUndocked = tabs.maximizeUndocked;
    frameTabs.doubleClickMaximizes = tabs.doubleClickMaximizes;
    frameTabs.showHiddenOnClick = tabs.showHiddenOnClick;
    frameTabs.autoHideAnimation = tabs.autoHideAnimation;
    m_frame->ApplyMDITabSettings(frameTabs);
    m_frame->ApplyTabLook(tabs.look);
}

void CAppLookHost::SetDockMode(int dockType, int smartDockTheme)
{
    // The frame has no docking panes to re-dock yet; the mode is told once per host.
    if (m_dockModeTold)
        return;
    m_dockModeTold = true;
    const std::string text = "dock mode " + std::to_string(dockType) + " (smart-dock theme " +
                             std::to_string(smartDockTheme) + "): no docking panes to change";
    VRK::Util::CVRKLog::Log(text.c_str(), 0, "VRK::KORV::CAppLookHost::SetDockMode", __LINE__);
}

void CAppLookHost::RedrawFrame()
{
    if (!m_frame)
        return;
    m_frame->update();
    for (QWidget* child : m_frame->findChildren<QWidget*>())
        child->update();
}

void CAppLookHost::RestoreFocus()
{
    // The newest window that still stands gets the focus back: an active one, else the frame.
    QWidget* window = QApplication::activeWindow();
    if (window == nullptr || !window->isVisible())
        window = m_frame.data();
    if (window == nullptr || !window->isVisible())
        return;
    window->activateWindow();
    window->setFocus(Qt::OtherFocusReason);
}

int ShowAppLookAtStartup(VRK::UI::IAppLookHost& host, QWidget* frame)
{
    VRK::UI::CAppLookDlg dialog(true, host, frame);
    return dialog.exec();
}

int ShowAppLookDialog(VRK::UI::IAppLookHost& host, QWidget* frame)
{
    VRK::UI::CAppLookDlg dialog(false, host, frame);
    return dialog.exec();
}

}  // namespace VRK::KORV
