// The theme dialog offscreen: its controls and properties, the start-up mode, property
// changes reaching the settings, the look and the main frame, and the start-up choice
// surviving a restart through the settings file.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "theme_test_support.h"
#include "ui/settings/property_tree.h"
#include "ui/theme/app_look_dlg.h"
#include "ui/theme/visual_theme.h"
#include "ui/xml/xml_settings.h"

namespace VRK::UI {
namespace {

// The manager settings checked here are static and would carry over from one test to the next, so
// they are reset on both sides of each test. The host is a plain member and therefore new for each
// test.
class AppLookDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VRK::UI::Test::App();
        ThemeTest::ResetThemeStatics();
    }
    void TearDown() override { ThemeTest::ResetThemeStatics(); }

    // Runs the events already posted and then the rest of the queue, so work that a commit puts
    // off has been done before a test looks at the result.
    static void Pump()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // Looks a property up by its id. The ids 0 to 11 are also the order of the names that
    // ControlsAndProperties checks.
    static CVRKPProp* Item(CAppLookDlg& dialog, int id)
    {
        return dialog.GetPropList().FindItemByID(static_cast<std::uint32_t>(id));
    }
    // A choice made through the list, as the tree commits it.
    static void Choose(CAppLookDlg& dialog, int id, const std::u16string& option)
    {
        // Goes through CommitEdit instead of setting the value directly, so the change handling of
        // the dialog runs too.
        dialog.GetPropList().CommitEdit(Item(dialog, id), CPropertyValue::String(option));
        Pump();
    }
    // The same path as Choose, for the yes-or-no properties.
    static void Flag(CAppLookDlg& dialog, int id, bool value)
    {
        dialog.GetPropList().CommitEdit(Item(dialog, id), CPropertyValue::Bool(value));
        Pump();
    }

    ThemeTest::CRecordingLookHost host;
};

// Opens the dialog in menu mode (false) with the host's default settings and checks what a user
// would see before touching anything.
TEST_F(AppLookDlgTest, ControlsAndProperties)
{
    CAppLookDlg dialog(false, host);
    ASSERT_TRUE(dialog.OnInitDialog());
    EXPECT_EQ(dialog.windowTitle(), "Application Theme");
    EXPECT_EQ(dialog.GetShowCheckBox()->text(), "S&how this dialog at startup");
    EXPECT_EQ(dialog.GetCloseButton()->text(), "Close");
    EXPECT_EQ(dialog.GetNoteText(),
              "Note: you may change the application theme in  \"View | Application Theme...\" dialog.");
    EXPECT_FALSE(dialog.GetPicture()->pixmap().isNull());
    EXPECT_EQ(dialog.GetPicture()->pixmap().size(), QSize(407, 85));
    const char16_t* names[] = {u"Application Theme",
                               u"Style",
                               u"Accent Color",
                               u"Gray Icons (VS 2012 only)",
                               u"OneNote\u00AE-style MDI tabs",
                               u"Docking Tab Colors",
                               u"3D Rounded Docking Tabs (VS 2005 only)",
                               u"Extended Tooltip",
                               u"Maximize Floating Panes",
                               u"Double-click Maximizes Floating Panes",
                               u"Show Hidden Panes on Mouse Click",
                               u"Auto-hide Panes Animation"};
    // Stops the test if the count is wrong, because the loop below reads exactly twelve names and
    // uses each item without a null check.
    ASSERT_EQ(dialog.GetPropList().GetItems().size(), 12u);
    for (int id = 0; id < 12; ++id)
        EXPECT_EQ(Item(dialog, id)->GetName(), names[id]) << id;
    EXPECT_EQ(Item(dialog, kPropTheme)->GetDescription(), u"Choose a general application theme");
    EXPECT_EQ(Item(dialog, kPropStyle)->GetDescription(), u"Choose a style");
    EXPECT_EQ(Item(dialog, kPropTheme)->GetValue().GetString(), u"Light Default");
    EXPECT_EQ(Item(dialog, kPropTheme)->GetOptions().size(), 14u);
    EXPECT_FALSE(Item(dialog, kPropTheme)->IsAllowEdit());
    // The default theme has no styles, so the style property is empty and disabled.
    EXPECT_TRUE(Item(dialog, kPropStyle)->GetOptions().empty());
    EXPECT_FALSE(Item(dialog, kPropStyle)->IsEnabled());
    EXPECT_FALSE(Item(dialog, kPropAccent)->IsEnabled());
    // The option colours are available only through the derived type, so a failed cast has to end
    // the test here.
    auto* accent = dynamic_cast<CColorListProp*>(Item(dialog, kPropAccent));
    ASSERT_NE(accent, nullptr);
    EXPECT_EQ(accent->GetOptions().size(), 10u);
    EXPECT_EQ(accent->GetOptionColor(2), CVRKPVisualManagerVS2012::AccentColorToRGB(2));
    // With ten options the valid indexes are 0 to 9, so 10 is the first one past the end and gives
    // the automatic colour.
    EXPECT_EQ(accent->GetOptionColor(10), kAutomaticColor);
    EXPECT_TRUE(Item(dialog, kPropExtendedTooltip)->GetValue().GetBool());
    EXPECT_TRUE(Item(dialog, kPropMaximizeFloating)->GetValue().GetBool());
    EXPECT_TRUE(dialog.GetPropertyTree()->GetTreeView()->isHeaderHidden());
    // The menu mode applies nothing until a property changes.
    EXPECT_TRUE(host.tabs.empty());
}

// Start-up mode with the box off: exec applies the stored look and returns by itself, without a
// visible dialog. Index 10 with VS 2012 style 1 should give the VS 2012 dark theme.
TEST_F(AppLookDlgTest, StartUpWithTheChoiceOffAppliesAndClosesAtOnce)
{
    host.appLookShow = false;
    host.settings.appLook = 10;
    host.settings.appStyleVS2012 = 1;
    CAppLookDlg dialog(true, host);
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    // Closing by itself must not write the start-up choice; only the focus goes back.
    EXPECT_EQ(host.appLookShowWrites, 0);
    EXPECT_EQ(host.focusRestores, 1);
    ASSERT_EQ(host.lookIds, std::vector<int>{kThemeVS2012Dark});
    ASSERT_EQ(host.tabs.size(), 1u);
    EXPECT_EQ(host.frameLooks, std::vector<int>{10});
    // One hold and one release, in that order; a missing release would leave the frame held.
    EXPECT_EQ(host.holds, (std::vector<bool>{true, false}));
    EXPECT_EQ(host.redraws, 1);
    EXPECT_EQ(GetVisualThemeId(), kThemeVS2012Dark);
    // The same value as 0x2D, 0x2D, 0x30, the face colour of the dark bar row.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(45, 45, 48));
    // An override cursor applies to the whole application, so one left behind would outlast the
    // dialog.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Start-up mode with the box on: the look is applied once during initialisation, but the dialog
// stays and the focus is not given back.
TEST_F(AppLookDlgTest, StartUpWithTheChoiceOnStaysOpenWithTheBoxSet)
{
    host.appLookShow = true;
    CAppLookDlg dialog(true, host);
    EXPECT_TRUE(dialog.OnInitDialog());
    EXPECT_TRUE(dialog.GetShowCheckBox()->isChecked());
    EXPECT_EQ(host.tabs.size(), 1u);
    EXPECT_EQ(host.focusRestores, 0);
    // "Close" writes the box to the settings object, and nothing else goes anywhere.
    dialog.GetShowCheckBox()->setChecked(false);
    dialog.GetCloseButton()->click();
    // The same result as the automatic close in the test before, so the return code alone does not
    // tell the two apart; the write count does.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(host.appLookShowWrites, 1);
    EXPECT_FALSE(host.appLookShow);
}

// Checks the state straight after construction, without OnInitDialog: the box already shows the
// stored choice, and the host has been neither written to nor changed.
TEST_F(AppLookDlgTest, TheMenuModeStartsFromTheStoredChoiceAndConstructionClearsNothing)
{
    host.appLookShow = true;
    const ThemeSettings before = host.settings;
    CAppLookDlg dialog(false, host);
    EXPECT_TRUE(dialog.GetShowCheckBox()->isChecked());
    EXPECT_EQ(host.appLookShowWrites, 0);
    EXPECT_EQ(host.settings, before);
}

// Follows a choice in two steps: the theme fills and enables the style list with its first entry
// selected, then the style picks the final look. Aqua is stored as style 2.
TEST_F(AppLookDlgTest, ChoosingOffice2007AquaSelectsId8)
{
    CAppLookDlg dialog(false, host);
    dialog.OnInitDialog();
    Choose(dialog, kPropTheme, u"Office 2007");
    EXPECT_EQ(host.settings.appLook, 5);
    // Has to hold before the style is chosen below, as the default theme leaves this property
    // disabled.
    ASSERT_TRUE(Item(dialog, kPropStyle)->IsEnabled());
    EXPECT_EQ(Item(dialog, kPropStyle)->GetOptions().size(), 4u);
    EXPECT_EQ(Item(dialog, kPropStyle)->GetValue().GetString(), u"Office 2007 Blue");
    Choose(dialog, kPropStyle, u"Office 2007 Aqua");
    EXPECT_EQ(host.settings.appStyle, 2);
    // Looks at the last id only, since the theme choice above may have recorded one of its own.
    EXPECT_EQ(host.lookIds.back(), kThemeOffice2007Aqua);
    // The tree shows the refilled list once the commit is over.
    EXPECT_NE(dialog.GetPropertyTree()->RowOf(Item(dialog, kPropStyle)), nullptr);
}

// Chooses dark under one Visual Studio theme and expects the next one to open with its own dark
// entry, which shows that both read the same stored style.
TEST_F(AppLookDlgTest, TheVsThemesShareOneStyleAndTheEnableRulesFollow)
{
    CAppLookDlg dialog(false, host);
    dialog.OnInitDialog();
    Choose(dialog, kPropTheme, u"Visual Studio 2012");
    EXPECT_TRUE(Item(dialog, kPropGrayIcons)->IsEnabled());
    EXPECT_TRUE(Item(dialog, kPropAccent)->IsEnabled());
    Choose(dialog, kPropStyle, u"VS 2012 Dark");
    Choose(dialog, kPropTheme, u"Visual Studio 2013/2015");
    EXPECT_EQ(Item(dialog, kPropStyle)->GetValue().GetString(), u"VS 2013 Dark");
    // Gray icons belong to VS 2012 alone, while the accent colour stays available in the 2013/2015
    // theme.
    EXPECT_FALSE(Item(dialog, kPropGrayIcons)->IsEnabled());
    EXPECT_TRUE(Item(dialog, kPropAccent)->IsEnabled());
    EXPECT_EQ(host.lookIds.back(), kThemeVS2013Dark);
    // VS 2005 turns the rules round: rounded tabs become available, and style and accent are
    // disabled.
    Choose(dialog, kPropTheme, u"Visual Studio 2005");
    EXPECT_TRUE(Item(dialog, kPropRoundedTabs)->IsEnabled());
    EXPECT_FALSE(Item(dialog, kPropStyle)->IsEnabled());
    EXPECT_FALSE(Item(dialog, kPropAccent)->IsEnabled());
}

// The double-click option makes sense only while floating panes can be maximized, so turning that
// off has to disable it in the same commit.
TEST_F(AppLookDlgTest, MaximizeFloatingPanesOffDisablesTheDoubleClickAtOnce)
{
    CAppLookDlg dialog(false, host);
    dialog.OnInitDialog();
    EXPECT_TRUE(Item(dialog, kPropDblClickMaximize)->IsEnabled());
    Flag(dialog, kPropMaximizeFloating, false);
    EXPECT_FALSE(Item(dialog, kPropDblClickMaximize)->IsEnabled());
    EXPECT_FALSE(host.settings.maximizeFloatingPanes);
    // The change must reach the frame's tab settings as well as the stored ones.
    EXPECT_FALSE(host.tabs.back().maximizeUndocked);
    // The property's own flag was checked above; this looks at the visible row, which has to be
    // brought up to date separately.
    QTreeWidgetItem* row = dialog.GetPropertyTree()->RowOf(Item(dialog, kPropDblClickMaximize));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->isDisabled());
}

TEST_F(AppLookDlgTest, AccentColourAndTooltipChangesApply)
{
    // Index 10 is the VS 2012 theme, where the accent property is enabled.
    host.settings.appLook = 10;
    CAppLookDlg dialog(false, host);
    dialog.OnInitDialog();
    Choose(dialog, kPropAccent, u"Green");
    // "Green" is stored by its index, 2, and the manager's accent must be the colour for that
    // index.
    EXPECT_EQ(host.settings.accentColor, 2);
    EXPECT_EQ(CVRKPVisualManagerVS2012::m_clrAccent, CVRKPVisualManagerVS2012::AccentColorToRGB(2));
    // The accent marks the status bar; links take it only where it reads.
    EXPECT_NE(qApp->styleSheet().indexOf(ThemeColor(CVRKPVisualManagerVS2012::AccentColorToRGB(2)).name()), -1);
    // Switched off and on again, so both directions are seen to reach the tooltip manager.
    Flag(dialog, kPropExtendedTooltip, false);
    EXPECT_FALSE(CVRKPTooltipManager::IsExtended());
    Flag(dialog, kPropExtendedTooltip, true);
    EXPECT_TRUE(CVRKPTooltipManager::IsExtended());
    Flag(dialog, kPropGrayIcons, true);
    EXPECT_TRUE(CVRKPVisualManagerVS2012::m_bAutoGrayscaleImages);
    EXPECT_EQ(host.flags.flag1, 0);
}

// Opens the real editor of the accent row and checks that its entries carry colour samples, not
// just names.
TEST_F(AppLookDlgTest, TheAccentDropDownShowsColours)
{
    host.settings.appLook = 11;
    CAppLookDlg dialog(false, host);
    dialog.resize(434, 400);
    dialog.OnInitDialog();
    PropertyTree* tree = dialog.GetPropertyTree();
    QTreeWidgetItem* row = tree->RowOf(Item(dialog, kPropAccent));
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->icon(1).isNull());
    // Sends the signal the tree view gives when a row is activated, on the value column, so the
    // editor opens as it would for a user.
    emit tree->GetTreeView()->itemActivated(row, 1);
    auto* combo = qobject_cast<QComboBox*>(tree->GetOpenEditor());
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 10);
    EXPECT_FALSE(combo->isEditable());
    // Pixel (7, 7) lies in the middle of the 14 by 14 sample, away from any border drawn around
    // it.
    EXPECT_EQ(combo->itemIcon(4).pixmap(14, 14).toImage().pixelColor(7, 7),
              ThemeColor(CVRKPVisualManagerVS2012::AccentColorToRGB(4)));
}

// Without a main frame the tab settings, the hold and the redraw are all skipped, but the look
// itself is still applied once.
TEST_F(AppLookDlgTest, NoMainFrameSkipsTheFrameSteps)
{
    host.mainFrame = false;
    host.appLookShow = false;
    CAppLookDlg dialog(true, host);
    dialog.exec();
    EXPECT_TRUE(host.tabs.empty());
    EXPECT_TRUE(host.holds.empty());
    EXPECT_EQ(host.redraws, 0);
    EXPECT_EQ(host.lookIds.size(), 1u);
}

// The list has 14 themes, indexes 0 to 13, so a stored 14 lies just past its end and must still
// open with a valid theme name.
TEST_F(AppLookDlgTest, AStoredIndex14OpensAsDefaultDark)
{
    host.settings.appLook = 14;
    CAppLookDlg dialog(false, host);
    dialog.OnInitDialog();
    EXPECT_EQ(Item(dialog, kPropTheme)->GetValue().GetString(), u"Default Dark");
}

TEST_F(AppLookDlgTest, AStyleOutsideTheListKeepsTheCurrentLook)
{
    // Sets a known look first, so that "unchanged" can be told from a fallback to the default.
    SetVisualTheme(kThemeOffice2003);
    // Taken after the theme is set; taken earlier, it would not be the palette to compare with.
    const QPalette before = QApplication::palette();
    host.settings.appLook = 9;
    // Index 9 takes its style from appStyle2010, and 7 is outside that list, so no look id can be
    // found for it.
    host.settings.appStyle2010 = 7;
    host.appLookShow = false;
    CAppLookDlg dialog(true, host);
    dialog.exec();
    EXPECT_TRUE(host.lookIds.empty());
    EXPECT_EQ(GetVisualThemeId(), kThemeOffice2003);
    EXPECT_EQ(QApplication::palette(), before);
    EXPECT_EQ(host.tabs.size(), 1u);  // the rest of the apply still runs
}

// A host whose start-up choice lives in a settings file, as the settings object keeps
// "AppLookShow" under "EnvCommon\" in Settings.xml.
class CFileLookHost : public ThemeTest::CRecordingLookHost {
public:
    // Reads the choice once, on construction. If the file, the key or the value is missing,
    // appLookShow keeps the default of the base class.
    explicit CFileLookHost(std::string path) : m_path(std::move(path))
    {
        m_store.SetRootName("LOCAL_MACHINE");
        m_store.LoadFromFile(m_path);
        std::int32_t value = 0;
        if (m_store.Open("EnvCommon\\") && m_store.Read("AppLookShow", value))
            appLookShow = value != 0;
    }
    void SetAppLookShow(bool show) override
    {
        // The base class records the call first, so the write count and the field work as they do
        // in the other tests.
        ThemeTest::CRecordingLookHost::SetAppLookShow(show);
        if (m_store.CreateKey("EnvCommon\\"))
            m_store.Write("AppLookShow", static_cast<std::int32_t>(show ? 1 : 0));
        // Saved at once, so a second host made from the same path finds the new value.
        m_store.SaveToFile(m_path);
    }

private:
    std::string m_path;
    CKORVPXMLSettings m_store;
};

// Two hosts made one after the other on the same file stand for two runs of the program; nothing
// but the file passes the choice from one to the other.
TEST_F(AppLookDlgTest, TheStartUpChoiceSurvivesARestart)
{
    QTemporaryDir folder;
    const std::string path = (folder.path() + "/Settings.xml").toStdString();
    {
        CFileLookHost first(path);
        // The folder is new and empty, so the first host starts from the default.
        EXPECT_FALSE(first.appLookShow);
        CAppLookDlg dialog(false, first);
        dialog.OnInitDialog();
        dialog.GetShowCheckBox()->setChecked(true);
        // Leaving through reject has to store the box just as the Close button does.
        dialog.reject();
    }
    CFileLookHost second(path);
    EXPECT_TRUE(second.appLookShow);
    // The second dialog runs in start-up mode, where it stays open only because the choice was
    // read back as on.
    CAppLookDlg dialog(true, second);
    EXPECT_TRUE(dialog.OnInitDialog());
    EXPECT_TRUE(dialog.GetShowCheckBox()->isChecked());
}

}  // namespace
}  // namespace VRK::UI
