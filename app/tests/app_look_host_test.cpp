// The theme dialog's host over the settings object: a choice made in the dialog lasts
// through Settings.xml into the next run, and the start-up mode applies the stored look,
// staying open only while "AppLookShow" is on.
#include "app/frame/layout/app_look_host.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QTimer>

#include "app/settings/app_settings.h"
#include "platform/tests/temp_folder.h"
#include "ui/tests/ui_test_support.h"
#include "ui/theme/app_look_dlg.h"
#include "ui/theme/visual_manager.h"
#include "ui/theme/visual_theme.h"
#include "ui/xml/xml_settings.h"

using namespace VRK::KORV;
using VRK::UI::ThemeSettings;

namespace {

class AppLookHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VRK::UI::Test::App();
        VRK::UI::CVRKPXMLSettings::BindToCurrentThread();
        Fresh();
    }
    void TearDown() override { VRK::UI::CVRKPXMLSettings::ResetTrees(); }

    // A new settings object and empty trees, as a new run of the program has, then the files.
    void Fresh()
    {
        VRK::UI::CVRKPXMLSettings::ResetTrees();
        settings = std::make_unique<AppSettings>();
        SettingsFileContext context;
        context.appFolder = folder.Path();
        context.configIni = folder.File("config.ini");
        // No session: nobody logged in, "Terminal" 3.
        settings->SetFileContext(context);
        settings->LoadSettingsFiles();
    }

    VRK::Test::CTempFolder folder;
    std::unique_ptr<AppSettings> settings;
};

TEST_F(AppLookHostTest, TheChoiceSurvivesARestart)
{
    ThemeSettings chosen;
    {
        CAppLookHost host(*settings, nullptr, nullptr);
        chosen = host.GetThemeSettings();
        EXPECT_EQ(chosen.appLook, 4) << "a first start opens on the light default";
        EXPECT_FALSE(host.GetAppLookShow());
        chosen.appLook = 10;
        chosen.accentColor = 3;
        chosen.grayIcons = true;
        chosen.oneNoteTabs = true;
        chosen.customTooltips = false;
        chosen.appStyleVS2012 = 1;
        chosen.dblClickMaximizeFloatingPanes = true;
        host.SetThemeSettings(chosen);
        host.SetAppLookShow(true);
    }
    ASSERT_TRUE(settings->SaveSettingsFile());

    Fresh();
    CAppLookHost next(*settings, nullptr, nullptr);
    EXPECT_EQ(next.GetThemeSettings(), chosen);
    EXPECT_TRUE(next.GetAppLookShow()) << "the start-up choice is read from Settings.xml";
    next.SetAppLookShow(false);
    ASSERT_TRUE(settings->SaveSettingsFile());
    Fresh();
    EXPECT_FALSE(CAppLookHost(*settings, nullptr, nullptr).GetAppLookShow()) << "and turned off again";
}

TEST_F(AppLookHostTest, StartupModeAppliesTheStoredLookAndShowsOnlyWhenAsked)
{
    struct Case {
        bool show;
        int appLook;
    };
    for (const Case c : {Case{false, 13}, Case{true, 4}, Case{false, 10}}) {
        settings->m_nAppLook = c.appLook;
        settings->m_bAppLookShow = c.show;
        CAppLookHost host(*settings, nullptr, nullptr);
        const auto plan = VRK::UI::CAppLookRules::PlanApply(host.GetThemeSettings(), host.GetAppThemeFlags(), {});
        ASSERT_TRUE(plan.themeId.has_value()) << c.appLook;

        bool shown = false;
        bool boxChecked = false;
        QTimer::singleShot(0, [&] {
            if (auto* dialog = qobject_cast<VRK::UI::CAppLookDlg*>(QApplication::activeModalWidget())) {
                shown = true;
                boxChecked = dialog->GetShowCheckBox()->isChecked();
                dialog->reject();
            }
        });
        EXPECT_EQ(ShowAppLookAtStartup(host, nullptr), QDialog::Rejected);
        QCoreApplication::processEvents();
        EXPECT_EQ(shown, c.show) << c.appLook;
        EXPECT_EQ(boxChecked, c.show);
        EXPECT_EQ(host.ApplicationLookId(), *plan.themeId) << "the stored look is applied either way";
        EXPECT_EQ(VRK::UI::GetVisualThemeId(), *plan.themeId);
        EXPECT_EQ(host.GetAppLookShow(), c.show) << "closing keeps the choice; the quiet start writes nothing";
    }
}

std::string CurrentManager()
{
    VRK::UI::CVRKPVisualManager* manager = VRK::UI::GetVisualManager();
    return manager != nullptr ? manager->GetRuntimeClassName() : "";
}

TEST_F(AppLookHostTest, TheProgramsOwnLookSurvivesARestart)
{
    {
        CAppLookHost host(*settings, nullptr, nullptr);
        ThemeSettings own = host.GetThemeSettings();
        own.appLook = VRK::UI::kThemeIndexKorvu;
        host.SetThemeSettings(own);
        VRK::UI::ApplyAppLook(own, host);
        EXPECT_EQ(host.ApplicationLookId(), VRK::UI::kThemeKorvu);
        EXPECT_EQ(settings->m_nAppLookId.load(), VRK::UI::kThemeKorvu) << "the look id goes with the settings";
    }
    ASSERT_TRUE(settings->SaveSettingsFile());

    Fresh();
    EXPECT_EQ(settings->m_nAppLook.load(), 7) << "a stored 14 reads back as 7";
    EXPECT_EQ(settings->m_nAppLookId.load(), VRK::UI::kThemeKorvu);
    CAppLookHost next(*settings, nullptr, nullptr);
    VRK::UI::SetVisualTheme(VRK::UI::kThemeLightDefault);
    next.RestoreApplicationLook();
    EXPECT_EQ(next.ApplicationLookId(), VRK::UI::kThemeKorvu);
    EXPECT_EQ(CurrentManager(), "CVRKPVisualManagerBlack12") << "the application's dark switch acted";
    // The quiet start-up applies the program's own look again, not "Default Dark".
    EXPECT_EQ(ShowAppLookAtStartup(next, nullptr), QDialog::Rejected);
    EXPECT_EQ(VRK::UI::GetVisualThemeId(), VRK::UI::kThemeKorvu);
    EXPECT_EQ(CurrentManager(), "CKORVUDefualt");
    EXPECT_EQ(settings->m_nAppLookId.load(), VRK::UI::kThemeKorvu);

    // Choosing "Default Dark" leaves the program's own look for good.
    ThemeSettings dark = next.GetThemeSettings();
    dark.appLook = 7;
    next.SetThemeSettings(dark);
    VRK::UI::ApplyAppLook(dark, next);
    ASSERT_TRUE(settings->SaveSettingsFile());
    Fresh();
    EXPECT_EQ(settings->m_nAppLookId.load(), VRK::UI::kThemeDefaultDark);
    CAppLookHost third(*settings, nullptr, nullptr);
    VRK::UI::SetVisualTheme(VRK::UI::kThemeLightDefault);
    third.RestoreApplicationLook();
    EXPECT_NE(CurrentManager(), "CVRKPVisualManagerBlack12") << "no dark switch for another look id";
    EXPECT_EQ(ShowAppLookAtStartup(third, nullptr), QDialog::Rejected);
    EXPECT_EQ(VRK::UI::GetVisualThemeId(), VRK::UI::kThemeDefaultDark);
}

TEST_F(AppLookHostTest, WithoutAnApplicationTheHostKeepsTheFlags)
{
    CAppLookHost host(*settings, nullptr, nullptr);
    EXPECT_EQ(host.GetAppThemeFlags(), VRK::UI::AppThemeFlags{});
    host.SetAppThemeFlags({1, 0, 1, 0});
    EXPECT_EQ(host.GetAppThemeFlags(), (VRK::UI::AppThemeFlags{1, 0, 1, 0}));
    EXPECT_FALSE(host.HasMainFrame());
    // The frame steps do nothing without a frame.
    host.HoldFrameUpdates(true);
    host.RedrawFrame();
    host.RestoreFocus();
}

}  // namespace
