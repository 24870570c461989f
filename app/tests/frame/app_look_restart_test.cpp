// The program's own look across a restart of the frame: written with the settings, read by
// a new settings object, restored into the application object before the theme dialog's
// start-up mode, which then applies it again instead of "Default Dark".
#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>

#include <memory>
#include <string>

#include "app/app_object.h"
#include "app/frame/layout/app_look_host.h"
#include "app/frame/main_frame.h"
#include "app/settings/app_settings.h"
#include "app/tests/frame/frame_test_support.h"
#include "platform/tests/temp_folder.h"
#include "ui/theme/app_look_apply.h"
#include "ui/theme/app_look_rules.h"
#include "ui/theme/visual_manager.h"
#include "ui/theme/visual_theme.h"
#include "ui/xml/xml_settings.h"

using namespace VRK::KORV;

namespace {

using FrameTests::TheApp;

std::unique_ptr<AppSettings> LoadSettings(const VRK::Test::CTempFolder& folder)
{
    VRK::UI::CVRKPXMLSettings::ResetTrees();
    auto settings = std::make_unique<AppSettings>();
    SettingsFileContext context;
    context.appFolder = folder.Path();
    context.configIni = folder.File("config.ini");
    // No session: nobody logged in, "Terminal" 3.
    settings->SetFileContext(context);
    settings->LoadSettingsFiles();
    return settings;
}

std::unique_ptr<CMainFrame> MakeFrame(AppSettings& settings)
{
    MainFrameContext context;
    context.settings = &settings;
    context.timings = {3'600'000, 3'600'000, 3'600'000, 3'600'000};
    auto frame = std::make_unique<CMainFrame>(std::move(context));
    EXPECT_TRUE(frame->OnCreate());
    return frame;
}

TEST(AppLookRestart, ANewFrameComesUpInTheProgramsOwnLook)
{
    CKORVUApp& app = TheApp();
    VRK::UI::CVRKPXMLSettings::BindToCurrentThread();
    // The frame tests share one application: its look goes back as it was at the end.
    const QPalette palette = QApplication::palette();
    const QString styleSheet = app.styleSheet();
    VRK::Test::CTempFolder folder;
    {
        auto settings = LoadSettings(folder);
        auto frame = MakeFrame(*settings);
        CAppLookHost host(*settings, &app, frame.get());
        VRK::UI::ThemeSettings own = host.GetThemeSettings();
        own.appLook = VRK::UI::kThemeIndexKorvu;
        host.SetThemeSettings(own);
        VRK::UI::ApplyAppLook(own, host);
        EXPECT_EQ(app.LookId(), VRK::UI::kThemeKorvu);
        ASSERT_TRUE(settings->SaveSettingsFile());
        frame->KillTimers();
    }
    app.SetLookId(0);
    VRK::UI::SetVisualTheme(VRK::UI::kThemeLightDefault);

    // The next run: the settings files, the frame, then the start-up's look steps.
    auto settings = LoadSettings(folder);
    EXPECT_EQ(settings->m_nAppLookId.load(), VRK::UI::kThemeKorvu);
    auto frame = MakeFrame(*settings);
    CAppLookHost(*settings, &app, frame.get()).RestoreApplicationLook();
    EXPECT_EQ(app.LookId(), VRK::UI::kThemeKorvu);
    EXPECT_STREQ(VRK::UI::GetVisualManager()->GetRuntimeClassName(), "CVRKPVisualManagerBlack12");
    frame->ShowAppLookAtStartup();
    EXPECT_EQ(VRK::UI::GetVisualThemeId(), VRK::UI::kThemeKorvu);
    EXPECT_STREQ(VRK::UI::GetVisualManager()->GetRuntimeClassName(), "CKORVUDefualt");
    EXPECT_EQ(frame->AppLook(), VRK::UI::kThemeIndexKorvu);
    frame->KillTimers();
    frame.reset();
    app.SetLookId(0);
    VRK::UI::SetVisualTheme(VRK::UI::kThemeLightDefault);
    app.setStyleSheet(styleSheet);
    QApplication::setPalette(palette);
    VRK::UI::CVRKPXMLSettings::ResetTrees();
}

}  // namespace
