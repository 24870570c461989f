// The sheet's two pages and the about box as shown: both fit a 1024 x 768 screen, and, when
// KORVU_SHOTS_DIR names a folder, each is saved there as a picture (and under a real
// display the whole screen too) for a look.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>
#include <filesystem>

#include "settings/about_box.h"
#include "settings/settings_sheet.h"
#include "ui/message_box.h"
#include "ui/tests/ui_test_support.h"

namespace VRK::Settings {
namespace {

void Capture(QWidget* widget, const char* name)
{
    const char* folder = std::getenv("KORVU_SHOTS_DIR");
    if (folder == nullptr || *folder == '\0')
        return;
    std::filesystem::create_directories(folder);
    const QString base = QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(name);
    widget->grab().save(base + QStringLiteral(".png"));
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            screen->grabWindow(0).save(base + QStringLiteral("_screen.png"));
    }
}

void Settle(QWidget* widget)
{
    widget->show();
    widget->raise();
    widget->activateWindow();
    for (int i = 0; i < 20; ++i)
        VRK::UI::Test::Pump();
}

TEST(SettingsCapture, TheSheetsPagesAndTheAboutBoxFitASmallScreen)
{
    VRK::UI::Test::App();
    VRK::UI::CScriptedMessageBox box;
    SettingsSheetServices services;
    services.box = &box;
    SettingsPropSheet sheet(services);
    sheet.resize(sheet.sizeHint());
    EXPECT_LE(sheet.sizeHint().width(), 1024);
    EXPECT_LE(sheet.sizeHint().height(), 720);
    Settle(&sheet);
    Capture(&sheet, "settings_sheet_setting");
    sheet.SetActivePage(1);
    Settle(&sheet);
    Capture(&sheet, "settings_sheet_workstation");
    sheet.hide();

    DlgAbout about;
    EXPECT_LE(about.width(), 1024);
    EXPECT_LE(about.height(), 720);
    Settle(&about);
    Capture(&about, "about_box");
}

}  // namespace
}  // namespace VRK::Settings
