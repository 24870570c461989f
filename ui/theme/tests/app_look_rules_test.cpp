// The theme dialog's rules: what an apply selects, the application's theme flags, the
// twelve tab values, the enable rules, the style lists and what a changed property stores.

#include <gtest/gtest.h>

#include "ui/theme/app_look_rules.h"
#include "ui/theme/visual_manager.h"

namespace VRK::UI {
namespace {

// Fills a ThemeSettings by hand, passes it to the static functions of CAppLookRules and compares
// the answers with literal tables, so no window or running application is needed. PlanApply takes
// the settings, the application's current flags and the display facts, and returns the whole
// outcome as one AppLookPlan. StoreChange works the other way: it writes a changed property into
// the settings it is given and returns whether it stored anything. The remaining functions answer
// from a theme index or from the settings alone. The tests share no state, but inside a test the
// settings object is often reused, so the order of its steps matters there.
struct ThemeIdCase {
    int theme;
    int style;
    std::optional<int> themeId;
};

TEST(AppLookRules, TheThemeIdOfEveryOptionAndStyle)
{
    // An empty optional is the expected answer where a style has no theme. Zero cannot play that
    // part, because theme 4 has the id 0.
    const std::optional<int> none;
    // Styles outside a list are treated in two ways. Themes 10 and 12 fall back to their last id,
    // so style 7 of theme 10 still gives 18 and style 5 of theme 12 gives 24. Themes 5, 9, 11 and
    // 13 give no id at all, as with style 3 of theme 9.
    const ThemeIdCase cases[] = {
        {0, 0, 1},   {1, 0, 2},   {2, 0, 3},    {3, 0, 4},     {4, 0, 0},     {5, 0, 5},     {5, 1, 6},
        {5, 2, 8},   {5, 3, 7},   {5, 4, none}, {5, -1, none}, {6, 0, 10},    {7, 0, 9},     {8, 0, 11},
        {9, 0, 13},  {9, 1, 14},  {9, 2, 15},   {9, 3, none},  {10, 0, 16},   {10, 1, 17},   {10, 2, 18},
        {10, 7, 18}, {11, 0, 19}, {11, 1, 20},  {11, 2, 21},   {11, 3, none}, {12, 0, 22},   {12, 1, 23},
        {12, 2, 24}, {12, 5, 24}, {13, 0, 25},  {13, 1, 26},   {13, 2, 27},   {13, 9, none}, {14, 0, 9999},
    };
    for (const ThemeIdCase& c : cases) {
        ThemeSettings settings;
        settings.appLook = c.theme;
        // The style fields all get the same value, so the table need not know which field a theme
        // reads. That choice of field is tested separately, by storing different styles for
        // different themes.
        settings.appStyle = settings.appStyle2010 = settings.appStyle2013 = settings.appStyle2016 =
            settings.appStyleVS2012 = c.style;
        const AppLookPlan plan = CAppLookRules::PlanApply(settings, AppThemeFlags{}, ThemeDisplayInfo{});
        EXPECT_EQ(plan.themeId, c.themeId) << "theme " << c.theme << " style " << c.style;
        // Theme 14 has no entry in the theme list and is the one theme here that asks for this
        // manager; its id 9999 lies far outside the run of the others.
        EXPECT_EQ(plan.korvuManager, c.theme == 14);
    }
}

// List order and id order part company here: style 1 gives 6, style 2 gives 8 and style 3 gives 7.
// Adding the style to a base id would therefore swap the last two.
TEST(AppLookRules, Office2007AquaSelectsId8NotId7)
{
    ThemeSettings settings;
    settings.appLook = 5;
    settings.appStyle = 2;
    EXPECT_EQ(CAppLookRules::StyleOptions(5)[2], u"Office 2007 Aqua");
    EXPECT_EQ(CAppLookRules::PlanApply(settings, {}, {}).themeId, kThemeOffice2007Aqua);
    // Pins the number itself. The check above compares two names and would still pass if the
    // constant were renumbered.
    EXPECT_EQ(kThemeOffice2007Aqua, 8);
}

// The fields bits and marked describe the display, before holds the flags the application has when
// the apply starts, and after holds what the plan must return. The before value matters because
// some themes leave a flag as they found it.
struct FlagCase {
    int theme;
    bool grayIcons;
    int bits;
    bool marked;
    AppThemeFlags before;
    AppThemeFlags after;
    bool dockMode;
};

TEST(AppLookRules, TheApplicationsThemeFlags)
{
    // The two starting points are opposites in every flag. A flag that a theme forces ends the
    // same from either one, while a flag that it leaves alone shows its old value.
    const AppThemeFlags fresh{0, 0, 0, 1};
    const AppThemeFlags set{1, 1, 1, 0};
    // For themes 2 to 9 the screen decides flag 1. At 32 or 24 bits it is on, even on a marked
    // display; at 16 bits it is on unless the display is marked; at 8 bits it is off. Theme 6 with
    // 16 bits and a mark thus turns {1, 1, 1, 0} into {0, 0, 0, 1}.
    const FlagCase cases[] = {
        // Themes 0, 1 and 14: flag 1 off.
        {0, false, 32, false, set, {0, 0, 0, 1}, false},
        {1, false, 32, false, set, {0, 0, 0, 1}, false},
        {14, false, 32, false, set, {0, 0, 0, 1}, false},
        // Themes 2 to 9: flag 1 from the screen, dock mode set.
        {2, false, 32, false, fresh, {1, 0, 0, 1}, true},
        {4, false, 16, false, fresh, {1, 0, 0, 1}, true},
        {6, false, 16, true, set, {0, 0, 0, 1}, true},
        {7, false, 8, false, set, {0, 0, 0, 1}, true},
        {8, false, 32, false, fresh, {1, 0, 1, 1}, true},
        {9, false, 24, true, fresh, {1, 0, 0, 1}, true},
        // Themes 10 and 12: flag 4 off; grey icons clear flag 1, else flag 2 on and flag 1 kept.
        {10, true, 32, false, set, {0, 0, 1, 0}, false},
        {10, false, 32, false, set, {1, 1, 1, 0}, false},
        {10, false, 32, false, fresh, {0, 1, 1, 0}, false},
        {12, true, 32, false, fresh, {0, 0, 1, 0}, false},
        // Themes 11 and 13: flag 2 on, then as the older themes.
        {11, false, 32, false, fresh, {1, 1, 1, 1}, true},
        {13, false, 8, false, set, {0, 1, 0, 1}, true},
    };
    for (const FlagCase& c : cases) {
        ThemeSettings settings;
        settings.appLook = c.theme;
        settings.grayIcons = c.grayIcons;
        const AppLookPlan plan = CAppLookRules::PlanApply(settings, c.before, ThemeDisplayInfo{c.bits, c.marked});
        EXPECT_EQ(plan.flags, c.after) << "theme " << c.theme << " bits " << c.bits;
        EXPECT_EQ(plan.setDockMode, c.dockMode) << "theme " << c.theme;
    }
}

TEST(AppLookRules, VsStyleOneKeepsFlag3Off)
{
    ThemeSettings settings;
    settings.appLook = 12;
    settings.appStyleVS2012 = 1;
    // Flag 3 goes in as 1, so a result of 0 shows that style 1 clears it and does not merely leave
    // it alone.
    EXPECT_EQ(CAppLookRules::PlanApply(settings, {0, 0, 1, 1}, {}).flags.flag3, 0);
    settings.appStyleVS2012 = 2;
    EXPECT_EQ(CAppLookRules::PlanApply(settings, {}, {}).flags.flag3, 1);
}

// The fields t and g are the expected tabValueT and tabValueG, and flat is the expected flatTheme.
// The other expected values are worked out in the loop from the theme index and the options.
struct TabCase {
    int theme;
    bool oneNote;
    int t;
    bool g;
    bool flat;
};

TEST(AppLookRules, TheTwelveTabValues)
{
    // OneNote tabs change the value t for some themes and not for others. Theme 5 goes from 2 to 1
    // and themes 8 and 10 from 3 to 1, while theme 4 has 1 and theme 13 has 0 either way. The
    // values g and flat do not move with the option.
    const TabCase cases[] = {
        {0, false, 0, true, false}, {1, false, 0, true, false},  {2, false, 0, true, false},
        {3, false, 0, true, true},  {4, false, 1, true, false},  {4, true, 1, true, false},
        {5, false, 2, true, false}, {5, true, 1, true, false},   {6, false, 0, true, true},
        {7, false, 0, true, true},  {8, false, 3, false, true},  {8, true, 1, false, true},
        {9, false, 2, true, false}, {10, false, 3, false, true}, {10, true, 1, false, true},
        {11, false, 3, true, true}, {12, false, 3, false, true}, {13, false, 0, true, true},
        {13, true, 0, true, true},  {14, false, 0, true, false},
    };
    for (const TabCase& c : cases) {
        ThemeSettings settings;
        settings.appLook = c.theme;
        settings.oneNoteTabs = c.oneNote;
        // These five options should pass straight through to the tab settings. They are a mix of
        // true and false, so that several kinds of crossed wiring between them would show.
        settings.dockTabColors = true;
        settings.maximizeFloatingPanes = false;
        settings.dblClickMaximizeFloatingPanes = true;
        settings.showHiddenPanesOnClick = true;
        settings.autoHidePanesAnimation = false;
        const MdiTabSettings tabs = CAppLookRules::PlanApply(settings, {}, {}).tabs;
        MdiTabSettings expected;
        expected.oneNoteTabs = c.oneNote;
        // The OneNote option arrives in two separate fields, and both must follow it.
        expected.oneNoteTabs2 = c.oneNote;
        expected.themeNotZero = c.theme != 0;
        expected.dockingTabColours = true;
        expected.theme3or6 = c.theme == 3 || c.theme == 6;
        expected.tabValueT = c.t;
        expected.flatTheme = c.flat;
        expected.tabValueG = c.g;
        expected.maximizeUndocked = false;
        expected.doubleClickMaximizes = true;
        expected.showHiddenOnClick = true;
        expected.autoHideAnimation = false;
        // Rounded tabs are not switched on here, hence 0 and false; the last value is the 3D look,
        // which belongs to theme 4 alone.
        expected.look = {0, false, c.theme == 4};
        EXPECT_EQ(tabs, expected) << "theme " << c.theme << " OneNote " << c.oneNote;
    }
}

TEST(AppLookRules, RoundedTabsGrayIconsAccentAndTooltips)
{
    ThemeSettings settings;
    settings.appLook = 3;
    settings.roundedTabs = true;
    // One settings object serves the whole test, and what an earlier step stored stays in force.
    // Rounded tabs, for example, remain off from their second apply onwards.
    AppLookPlan plan = CAppLookRules::PlanApply(settings, {}, {});
    EXPECT_EQ(plan.styleTabWnd, 6);
    EXPECT_TRUE(plan.roundedAutohideButtons);
    // The frame's tab groups take the same look with the tab settings.
    EXPECT_EQ(plan.tabs.look, (CVRKPTabLook{6, true, false}));
    settings.roundedTabs = false;
    plan = CAppLookRules::PlanApply(settings, {}, {});
    EXPECT_EQ(plan.styleTabWnd, 0);
    EXPECT_FALSE(plan.roundedAutohideButtons);

    settings.appLook = 4;
    settings.customTooltips = false;
    plan = CAppLookRules::PlanApply(settings, {}, {});
    EXPECT_TRUE(plan.tabs3dXP);
    EXPECT_FALSE(plan.extendedTooltips);
    // An empty optional means the plan says nothing about grey images or the accent, which differs
    // from a plan that orders false or colour 0.
    EXPECT_FALSE(plan.autoGrayscaleImages.has_value());
    EXPECT_FALSE(plan.accentColor.has_value());

    settings.appLook = 12;  // applies grey icons although the property is VS 2012's
    settings.grayIcons = true;
    settings.accentColor = 5;
    plan = CAppLookRules::PlanApply(settings, {}, {});
    EXPECT_EQ(plan.autoGrayscaleImages, true);
    EXPECT_EQ(plan.accentColor, 5);
    // The accent 5 is still stored from the step before, so themes 11, 12 and 13 are all shown to
    // pass it on.
    for (int theme : {11, 13}) {
        settings.appLook = theme;
        EXPECT_EQ(CAppLookRules::PlanApply(settings, {}, {}).accentColor, 5) << theme;
    }
}

struct EnableCase {
    int theme;
    bool maximize;
    CAppLookRules::Enables enables;
};

TEST(AppLookRules, TheEnableRules)
{
    // The last value follows the maximize option whatever the theme, as themes 4 and 12 show. The
    // first is true for the themes that have a style list: 5 and 9 to 13. The second starts at
    // theme 10, the third belongs to theme 10 alone and the fourth to theme 3 alone.
    const EnableCase cases[] = {
        {0, true, {false, false, false, false, true}},   {3, true, {false, false, false, true, true}},
        {4, false, {false, false, false, false, false}}, {5, true, {true, false, false, false, true}},
        {9, true, {true, false, false, false, true}},    {10, true, {true, true, true, false, true}},
        {11, true, {true, true, false, false, true}},    {12, false, {true, true, false, false, false}},
        {13, true, {true, true, false, false, true}},    {7, true, {false, false, false, false, true}},
    };
    for (const EnableCase& c : cases) {
        ThemeSettings settings;
        settings.appLook = c.theme;
        settings.maximizeFloatingPanes = c.maximize;
        EXPECT_EQ(CAppLookRules::EnableRules(settings), c.enables) << "theme " << c.theme;
    }
}

TEST(AppLookRules, StyleListsAndTheSharedVsStyle)
{
    // Fourteen entries means indexes 0 to 13, so theme 14 is understood by the rules but cannot be
    // picked from the list.
    EXPECT_EQ(CAppLookRules::ThemeOptions().size(), 14u);
    EXPECT_EQ(CAppLookRules::ThemeOptions()[7], u"Default Dark");
    EXPECT_EQ(CAppLookRules::AccentOptions().size(), 10u);
    EXPECT_EQ(CAppLookRules::AccentOptions()[0], u"Blue (default)");
    for (int theme : {0, 1, 2, 3, 4, 6, 7, 8, 14})
        EXPECT_TRUE(CAppLookRules::StyleOptions(theme).empty()) << theme;
    EXPECT_EQ(CAppLookRules::StyleOptions(12)[1], u"VS 2013 Dark");
    EXPECT_EQ(CAppLookRules::StyleOptions(13)[0], u"Office 2016 Colorful");

    ThemeSettings settings;
    settings.appLook = 10;
    // A style change carries no theme; the field it goes to is chosen by the appLook already in
    // the settings. Theme 10 writes appStyleVS2012, which theme 12 also reads, so after the switch
    // style 2 is still selected and gives id 24.
    ASSERT_TRUE(CAppLookRules::StoreChange(settings, kPropStyle, 2, false));
    EXPECT_EQ(settings.appStyleVS2012, 2);
    ASSERT_TRUE(CAppLookRules::StoreChange(settings, kPropTheme, 12, false));
    EXPECT_EQ(CAppLookRules::SelectedStyle(settings, 12), 2);
    EXPECT_EQ(CAppLookRules::PlanApply(settings, {}, {}).themeId, kThemeVS2013Blue);

    settings.appLook = 7;
    // Theme 7 has no styles, so the change is refused and the selected style is -1, meaning none.
    EXPECT_FALSE(CAppLookRules::StoreChange(settings, kPropStyle, 1, false));
    EXPECT_EQ(CAppLookRules::SelectedStyle(settings, 7), -1);
    settings.appLook = 5;
    // Here and below appLook must be set before the style is stored, otherwise the value would
    // land in the field of the previous theme.
    CAppLookRules::StoreChange(settings, kPropStyle, 3, false);
    settings.appLook = 9;
    CAppLookRules::StoreChange(settings, kPropStyle, 1, false);
    settings.appLook = 11;
    CAppLookRules::StoreChange(settings, kPropStyle, 2, false);
    settings.appLook = 13;
    CAppLookRules::StoreChange(settings, kPropStyle, 1, false);
    EXPECT_EQ(settings.appStyle, 3);
    EXPECT_EQ(settings.appStyle2010, 1);
    EXPECT_EQ(settings.appStyle2013, 2);
    EXPECT_EQ(settings.appStyle2016, 1);
}

TEST(AppLookRules, EachPropertyStoresItsSetting)
{
    ThemeSettings settings;
    // A list property takes its value from the third argument, and a yes/no property from the
    // fourth. The loop below passes -1 as the third to show that flags ignore it.
    CAppLookRules::StoreChange(settings, kPropAccent, 9, false);
    EXPECT_EQ(settings.accentColor, 9);
    struct FlagProperty {
        int id;
        // A pointer to the member ties a property id to the field it must change, so one loop can
        // check them all.
        bool ThemeSettings::*member;
    };
    const FlagProperty flags[] = {
        {kPropGrayIcons, &ThemeSettings::grayIcons},
        {kPropOneNoteTabs, &ThemeSettings::oneNoteTabs},
        {kPropDockTabColors, &ThemeSettings::dockTabColors},
        {kPropRoundedTabs, &ThemeSettings::roundedTabs},
        {kPropExtendedTooltip, &ThemeSettings::customTooltips},
        {kPropMaximizeFloating, &ThemeSettings::maximizeFloatingPanes},
        {kPropDblClickMaximize, &ThemeSettings::dblClickMaximizeFloatingPanes},
        {kPropShowHiddenOnClick, &ThemeSettings::showHiddenPanesOnClick},
        {kPropAutoHideAnimation, &ThemeSettings::autoHidePanesAnimation},
    };
    for (const FlagProperty& flag : flags) {
        // Both values are tried because one of them equals the starting value and would pass even
        // if nothing were stored.
        for (bool value : {true, false}) {
            ThemeSettings changed = settings;
            EXPECT_TRUE(CAppLookRules::StoreChange(changed, flag.id, -1, value));
            EXPECT_EQ(changed.*flag.member, value) << flag.id;
        }
    }
    ThemeSettings unchanged = settings;
    // The id 12 belongs to no property. The call must return false, and the comparison of the
    // whole object shows that no field was touched.
    EXPECT_FALSE(CAppLookRules::StoreChange(unchanged, 12, 1, true));
    EXPECT_EQ(unchanged, settings);
}

// Index 14 is past the end of the fourteen-entry list, so the dialog needs a real entry to show
// for it. Indexes that are in the list come back unchanged.
TEST(AppLookRules, ARetiredIndex14OpensAsDefaultDark)
{
    EXPECT_EQ(CAppLookRules::ThemeIndexForList(14), 7);
    EXPECT_EQ(CAppLookRules::ThemeIndexForList(10), 10);
    EXPECT_EQ(CAppLookRules::ThemeIndexForList(4), 4);
}

// Mapping 14 to 7 for the list loses the difference between the two looks, and the stored look id
// restores it. The rows for 10 and 13 show that this id does not override another list choice.
TEST(AppLookRules, TheStoredLookIdBringsTheProgramsOwnLookBackAtStartup)
{
    struct Case {
        int listIndex;
        int lookId;
        int applied;
    };
    const Case cases[] = {
        {7, kThemeKorvu, kThemeIndexKorvu},  // a stored 14 reads as 7; its look id says which
        {7, kThemeDefaultDark, 7},           // "Default Dark" chosen in the list
        {10, kThemeKorvu, 10},               // a look id that does not match the list: the list wins
        {4, 0, 4},                           // a first start
        {13, kThemeKorvu, 13},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CAppLookRules::StartupThemeIndex(c.listIndex, c.lookId), c.applied) << c.listIndex << " " << c.lookId;
}

}  // namespace
}  // namespace VRK::UI
