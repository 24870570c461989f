#pragma once
// What the "Application Theme" dialog reaches of the program: the "Theme\" keys and
// "AppLookShow" of the settings object (saved with Settings.xml), the application
// object's appearance flags and look id, and the main frame's tab set-up, updates,
// redraw and focus.

#include <QPointer>

#include "ui/theme/app_look_apply.h"

class QWidget;

namespace VRK::KORV {

class AppSettings;
class CKORVUApp;
class CMainFrame;

// Thread: UI; the settings object's fields are atomics, the rest belongs to the UI thread.
class CAppLookHost : public VRK::UI::IAppLookHost {
public:
    // A null application keeps the flags and look id here (tests run without one); a null
    // frame skips the frame steps.
    CAppLookHost(AppSettings& settings, CKORVUApp* app, CMainFrame* frame);

    VRK::UI::ThemeSettings GetThemeSettings() const override;
    void SetThemeSettings(const VRK::UI::ThemeSettings& settings) override;
    bool GetAppLookShow() const override;
    void SetAppLookShow(bool show) override;

    VRK::UI::AppThemeFlags GetAppThemeFlags() const override;
    void SetAppThemeFlags(const VRK::UI::AppThemeFlags& flags) override;
    // Also kept in the settings object ("AppLookId"), for the next start.
    void SetApplicationLookId(int themeId) override;
    int GetApplicationLookId() const override { return ApplicationLookId(); }
    int ApplicationLookId() const;
    // Start-up, before the theme dialog's start-up mode: the stored look id becomes the
    // application's, and its dark switch acts on the program's own look.
    void RestoreApplicationLook();

    bool HasMainFrame() const override;
    void HoldFrameUpdates(bool hold) override;
    void SetFrameAppLook(int themeIndex) override;
    void ApplyMDITabSettings(const VRK::UI::MdiTabSettings& tabs) override;
    void SetDockMode(int dockType, int smartDockTheme) override;
    void RedrawFrame() override;
    void RestoreFocus() override;

private:
    AppSettings& m_settings;
    CKORVUApp* m_app;
    QPointer<CMainFrame> m_frame;
    VRK::UI::AppThemeFlags m_flags;
    int m_lookId = 0;
    bool m_dockModeTold = false;
};

// The start-up step: the dialog in its start-up mode with the frame as parent. It applies
// the stored look and stays open only while "AppLookShow" is on. Returns the dialog's result.
int ShowAppLookAtStartup(VRK::UI::IAppLookHost& host, QWidget* frame);
// The menu mode (commands 32920 and 131), modal with the frame as parent.
int ShowAppLookDialog(VRK::UI::IAppLookHost& host, QWidget* frame);

}  // namespace VRK::KORV
