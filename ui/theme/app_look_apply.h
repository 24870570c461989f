#pragma once
// One apply of the theme settings to the whole program: the look, the docking tabs' look
// (handed to the frame with its tab settings), the grey icons and accent, the application's theme flags and look id, the
// tooltips, and the main frame's tab and pane set-up with its updates held meanwhile.
// The main frame and the application object are reached through IAppLookHost.

#include "ui/theme/app_look_rules.h"

namespace VRK::UI {

// What the theme dialog needs of the application object, the main frame and the settings
// object. Thread: UI.
class IAppLookHost {
public:
    virtual ~IAppLookHost() = default;

    // The "Theme\" settings of the settings object.
    virtual ThemeSettings GetThemeSettings() const = 0;
    virtual void SetThemeSettings(const ThemeSettings& settings) = 0;
    // "AppLookShow" of "EnvCommon\", saved with Settings.xml.
    virtual bool GetAppLookShow() const = 0;
    virtual void SetAppLookShow(bool show) = 0;

    // The application object's four appearance flags and its look id.
    virtual AppThemeFlags GetAppThemeFlags() const = 0;
    virtual void SetAppThemeFlags(const AppThemeFlags& flags) = 0;
    virtual void SetApplicationLookId(int themeId) = 0;
    // The look id the application runs under (restored at start-up); 0: none.
    virtual int GetApplicationLookId() const { return 0; }

    // False until the main frame exists: the frame steps are skipped.
    virtual bool HasMainFrame() const = 0;
    virtual void HoldFrameUpdates(bool hold) = 0;
    // Stores the theme index in the frame.
    virtual void SetFrameAppLook(int themeIndex) = 0;
    virtual void ApplyMDITabSettings(const MdiTabSettings& tabs) = 0;
    virtual void SetDockMode(int dockType, int smartDockTheme) = 0;
    // Redraws the frame with all its children.
    virtual void RedrawFrame() = 0;
    // Gives the focus back to the newest live window of the focus history.
    virtual void RestoreFocus() = 0;
};

inline constexpr int kDockTypeSmart = 0x80;
inline constexpr int kSmartDockTheme = 0;

// Works out and carries out one apply; returns the plan it carried out.
AppLookPlan ApplyAppLook(const ThemeSettings& settings, IAppLookHost& host);

}  // namespace VRK::UI
