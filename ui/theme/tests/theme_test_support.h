/*
 * Puts the theme's global state back to known values and stands in for the program behind
 * IAppLookHost. A test fills the host's public fields, passes it to ApplyAppLook or the dialog,
 * then reads the same fields back. Getters return what the matching setter last stored, while
 * commands to the frame are appended to lists or counted, which keeps their order and repeats.
 */
#pragma once
// What the theme tests share: the test program's one application (test_application.h), a
// recording host for the theme dialog, and a reset of the look's process-wide state between
// tests.

#include <vector>

#include "ui/tests/test_application.h"
#include "ui/theme/app_look_apply.h"
#include "ui/theme/global_data.h"
#include "ui/theme/visual_manager.h"

namespace VRK::UI::ThemeTest {

// Leaves the application's palette, style sheet and current manager as they are, so a test that
// depends on a look must set one itself.
inline void ResetThemeStatics()
{
    CVRKPVisualManagerVS2012::m_Style = CVRKPVisualManagerVS2012::VS2012_Light;
    CVRKPVisualManagerVS2012::SetAccentColor(0);
    CVRKPVisualManagerVS2012::m_bAutoGrayscaleImages = false;
    globalData.m_nBitsPerPixel = 32;
    globalData.m_bIsBlackHighContrast = false;
    globalData.m_bIsWhiteHighContrast = false;
    globalData.m_bIsRemoteSession = false;
}

// Records every call the dialog and the apply make. Thread: the test's.
class CRecordingLookHost : public IAppLookHost {
public:
    ThemeSettings settings;
    bool appLookShow = false;
    // Counts calls, so writing the value already held still shows.
    int appLookShowWrites = 0;
    AppThemeFlags flags;
    std::vector<int> lookIds;
    // Set to false to play a program without a main frame.
    bool mainFrame = true;
    // Keeps the order of the calls, so a hold can be matched with its release.
    std::vector<bool> holds;
    std::vector<int> frameLooks;
    std::vector<MdiTabSettings> tabs;
    // Each pair is the dock type, then the smart dock theme.
    std::vector<std::pair<int, int>> dockModes;
    int redraws = 0;
    int focusRestores = 0;

    ThemeSettings GetThemeSettings() const override { return settings; }
    void SetThemeSettings(const ThemeSettings& value) override { settings = value; }
    bool GetAppLookShow() const override { return appLookShow; }
    void SetAppLookShow(bool show) override
    {
        appLookShow = show;
        ++appLookShowWrites;
    }
    AppThemeFlags GetAppThemeFlags() const override { return flags; }
    void SetAppThemeFlags(const AppThemeFlags& value) override { flags = value; }
    void SetApplicationLookId(int themeId) override { lookIds.push_back(themeId); }
    bool HasMainFrame() const override { return mainFrame; }
    void HoldFrameUpdates(bool hold) override { holds.push_back(hold); }
    void SetFrameAppLook(int themeIndex) override { frameLooks.push_back(themeIndex); }
    void ApplyMDITabSettings(const MdiTabSettings& value) override { tabs.push_back(value); }
    void SetDockMode(int dockType, int smartDockTheme) override { dockModes.emplace_back(dockType, smartDockTheme); }
    void RedrawFrame() override { ++redraws; }
    void RestoreFocus() override { ++focusRestores; }
};

}  // namespace VRK::UI::ThemeTest
