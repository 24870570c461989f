/*
 * Turns choices made in the theme dialog into stored settings, and stored settings into one
 * complete plan for the look. The option lists supply positions, StoreChange writes a chosen
 * position or flag into ThemeSettings, and PlanApply reads those positions back to select look
 * ids, flags and tab values. The numeric theme index ties these steps together, so the lists, the
 * style switches and the plan's cases must agree on their order. Apart from the fixed option lists
 * no state is kept between calls: the caller owns the settings and passes in the current flags.
 */
#include "ui/theme/app_look_rules.h"

#include "ui/theme/visual_manager.h"

namespace VRK::UI {

namespace {

// These are zero-based positions in ThemeOptions, and the same numbers are kept in appLook. Moving
// or inserting an option shifts what a stored number means, and the bare case numbers in PlanApply
// have to move with it.
constexpr int kThemeOffice2007 = 5;
constexpr int kThemeOffice2010 = 9;
constexpr int kThemeVisualStudio2012 = 10;
constexpr int kThemeOffice2013 = 11;
constexpr int kThemeVisualStudio2013 = 12;
constexpr int kThemeOffice2016 = 13;
constexpr int kRetiredThemeIndex = 14;
constexpr int kRetiredOpensAs = 7;
constexpr int kSixteenBits = 16;

}  // namespace

const std::vector<std::u16string>& CAppLookRules::ThemeOptions()
{
    // Built on the first call and then shared, so callers may hold the reference. It must have
    // kThemeOptionCount entries; index 14 is one past its end.
    static const std::vector<std::u16string> options{u"Visual Studio 6.0",
                                                     u"Visual Studio.NET 2003",
                                                     u"Office 2003",
                                                     u"Visual Studio 2005",
                                                     u"Light Default",
                                                     u"Office 2007",
                                                     u"Visual Studio 2008",
                                                     u"Default Dark",
                                                     u"Visual Studio 2010",
                                                     u"Office 2010",
                                                     u"Visual Studio 2012",
                                                     u"Office 2013",
                                                     u"Visual Studio 2013/2015",
                                                     u"Office 2016"};
    return options;
}

const std::vector<std::u16string>& CAppLookRules::AccentOptions()
{
    static const std::vector<std::u16string> options{u"Blue (default)", u"Brown", u"Green",  u"Lime", u"Magenta",
                                                     u"Orange",         u"Pink",  u"Purple", u"Red",  u"Teal"};
    return options;
}

// The position in this list is what StoreChange stores, and PlanApply maps it back to a look id in
// the same order. An empty list also turns the style property off in EnableRules, so a theme that
// gains styles here needs cases in SelectedStyle, StoreChange and PlanApply too.
std::vector<std::u16string> CAppLookRules::StyleOptions(int theme)
{
    switch (theme) {
    case kThemeOffice2007:
        return {u"Office 2007 Blue", u"Office 2007 Black", u"Office 2007 Aqua", u"Office 2007 Silver"};
    case kThemeOffice2010:
        return {u"Office 2010 Blue", u"Office 2010 Black", u"Office 2010 Silver"};
    case kThemeVisualStudio2012:
        return {u"VS 2012 Light", u"VS 2012 Dark", u"VS 2012 Blue"};
    case kThemeVisualStudio2013:
        return {u"VS 2013 Light", u"VS 2013 Dark", u"VS 2013 Blue"};
    case kThemeOffice2013:
        return {u"Office 2013 White", u"Office 2013 Light Gray", u"Office 2013 Dark Gray"};
    case kThemeOffice2016:
        return {u"Office 2016 Colorful", u"Office 2016 Dark Gray", u"Office 2016 White"};
    default:
        return {};
    }
}

// The stored number is returned unclamped: a stored 5 for Office 2010 comes back as 5 although
// that theme has three styles.
int CAppLookRules::SelectedStyle(const ThemeSettings& settings, int theme)
{
    switch (theme) {
    case kThemeOffice2007:
        return settings.appStyle;
    case kThemeOffice2010:
        return settings.appStyle2010;
    case kThemeVisualStudio2012:
    case kThemeVisualStudio2013:
        return settings.appStyleVS2012;
    case kThemeOffice2013:
        return settings.appStyle2013;
    case kThemeOffice2016:
        return settings.appStyle2016;
    default:
        return -1;
    }
}

int CAppLookRules::ThemeIndexForList(int stored) { return stored == kRetiredThemeIndex ? kRetiredOpensAs : stored; }

// With look id kThemeKorvu, a stored 14 becomes 7 in ThemeIndexForList and 14 again here, which
// leads PlanApply to that look's own case. With another look id, 7 stays "Default Dark".
int CAppLookRules::StartupThemeIndex(int listIndex, int lookId)
{
    return lookId == kThemeKorvu && listIndex == kRetiredOpensAs ? kThemeIndexKorvu : listIndex;
}

CAppLookRules::Enables CAppLookRules::EnableRules(const ThemeSettings& settings)
{
    const int theme = settings.appLook;
    Enables enables;
    enables.roundedTabs = theme == 3;
    enables.grayIcons = theme == kThemeVisualStudio2012;
    // The range 10 to 13 matches the four themes for which PlanApply fills accentColor.
    enables.accent = theme >= kThemeVisualStudio2012 && theme <= kThemeOffice2016;
    enables.dblClickMaximize = settings.maximizeFloatingPanes;
    enables.style = !StyleOptions(theme).empty();
    return enables;
}

// Lists read only optionIndex and the other properties only flag. Indexes are stored without a
// range check, and true means the value was stored, not that it differs from before.
bool CAppLookRules::StoreChange(ThemeSettings& settings, int propertyId, int optionIndex, bool flag)
{
    switch (propertyId) {
    case kPropTheme:
        settings.appLook = optionIndex;
        return true;
    case kPropStyle:
        // The style goes to the field of the theme now in appLook, so a new theme must be stored
        // before its style. With appLook 12, option 1 lands in appStyleVS2012 and is then also the
        // style of theme 10.
        switch (settings.appLook) {
        case kThemeOffice2007:
            settings.appStyle = optionIndex;
            return true;
        case kThemeOffice2010:
            settings.appStyle2010 = optionIndex;
            return true;
        case kThemeVisualStudio2012:
        case kThemeVisualStudio2013:
            settings.appStyleVS2012 = optionIndex;
            return true;
        case kThemeOffice2013:
            settings.appStyle2013 = optionIndex;
            return true;
        case kThemeOffice2016:
            settings.appStyle2016 = optionIndex;
            return true;
        default:
            return false;
        }
    case kPropAccent:
        settings.accentColor = optionIndex;
        return true;
    case kPropGrayIcons:
        settings.grayIcons = flag;
        return true;
    case kPropOneNoteTabs:
        settings.oneNoteTabs = flag;
        return true;
    case kPropDockTabColors:
        settings.dockTabColors = flag;
        return true;
    case kPropRoundedTabs:
        settings.roundedTabs = flag;
        return true;
    case kPropExtendedTooltip:
        settings.customTooltips = flag;
        return true;
    case kPropMaximizeFloating:
        settings.maximizeFloatingPanes = flag;
        return true;
    case kPropDblClickMaximize:
        settings.dblClickMaximizeFloatingPanes = flag;
        return true;
    case kPropShowHiddenOnClick:
        settings.showHiddenPanesOnClick = flag;
        return true;
    case kPropAutoHideAnimation:
        settings.autoHidePanesAnimation = flag;
        return true;
    default:
        return false;
    }
}

// The switch picks the look and its tab values, the chain after it settles the flags, and the end
// copies the remaining options. An index outside 0 to 14 gets no look id but still gets flags and
// tab settings.
AppLookPlan CAppLookRules::PlanApply(const ThemeSettings& settings, const AppThemeFlags& current,
                                     const ThemeDisplayInfo& display)
{
    AppLookPlan plan;
    const int theme = settings.appLook;
    const bool oneNote = settings.oneNoteTabs;
    plan.themeIndex = theme;
    plan.flags = current;
    // Cleared before the switch because only some cases set it again. Flags 2, 3 and 4 are worked
    // out afresh, so only flag 1 can carry over from current.
    plan.flags.flag3 = 0;
    int tabValue = 0;
    bool group = true;
    // An out-of-range style yields no id, so the current look stays. For Office 2010, style 2
    // gives the third id, Silver, while 3 or -1 gives none.
    auto styled = [](int style, std::initializer_list<int> ids) -> std::optional<int> {
        if (style < 0 || style >= static_cast<int>(ids.size()))
            return std::nullopt;
        return *(ids.begin() + style);
    };
    switch (theme) {
    case 0:
        plan.themeId = kThemeVS6;
        break;
    case 1:
        plan.themeId = kThemeVSNet2003;
        break;
    case 2:
        plan.themeId = kThemeOffice2003;
        break;
    case 3:
        plan.themeId = kThemeVS2005;
        if (settings.roundedTabs)
            plan.styleTabWnd = 6;
        plan.roundedAutohideButtons = settings.roundedTabs;
        break;
    case 4:
        plan.themeId = kThemeLightDefault;
        plan.tabs3dXP = true;
        tabValue = 1;
        break;
    case kThemeOffice2007:
        // Aqua is the third option but the fourth look.
        plan.themeId = styled(settings.appStyle, {kThemeOffice2007Blue, kThemeOffice2007Black, kThemeOffice2007Aqua,
                                                  kThemeOffice2007Silver});
        tabValue = oneNote ? 1 : 2;
        break;
    case 6:
        plan.themeId = kThemeVS2008;
        break;
    case 7:
        plan.themeId = kThemeDefaultDark;
        break;
    case 8:
        plan.themeId = kThemeVS2010;
        plan.flags.flag3 = 1;
        tabValue = oneNote ? 1 : 3;
        group = false;
        break;
    case kThemeOffice2010:
        plan.themeId =
            styled(settings.appStyle2010, {kThemeOffice2010Blue, kThemeOffice2010Black, kThemeOffice2010Silver});
        tabValue = oneNote ? 1 : 2;
        break;
    case kThemeVisualStudio2012:
    case kThemeVisualStudio2013: {
        const int first = theme == kThemeVisualStudio2012 ? kThemeVS2012Light : kThemeVS2013Light;
        plan.autoGrayscaleImages = settings.grayIcons;
        plan.accentColor = settings.accentColor;
        const int style = settings.appStyleVS2012;
        // This needs the Light, Dark and Blue ids to be consecutive. Unlike the styled lookup, a
        // stray number still gives an id: anything but 0 or 1 adds 2, which is Blue.
        plan.themeId = first + (style == 0 ? 0 : style == 1 ? 1 : 2);
        if (style != 1)
            plan.flags.flag3 = 1;
        tabValue = oneNote ? 1 : 3;
        group = false;
        break;
    }
    case kThemeOffice2013:
        plan.themeId =
            styled(settings.appStyle2013, {kThemeOffice2013White, kThemeOffice2013LightGray, kThemeOffice2013DarkGray});
        plan.accentColor = settings.accentColor;
        plan.flags.flag3 = 1;
        tabValue = oneNote ? 1 : 3;
        break;
    case kThemeOffice2016:
        // The tab value stays 0 for this theme whether or not oneNote is set.
        plan.accentColor = settings.accentColor;
        plan.themeId =
            styled(settings.appStyle2016, {kThemeOffice2016Colorful, kThemeOffice2016DarkGray, kThemeOffice2016White});
        break;
    case kThemeIndexKorvu:
        plan.themeId = kThemeKorvu;
        plan.korvuManager = true;
        break;
    default:
        break;
    }

    // Flags 1, 2 and 4.
    plan.flags.flag2 = 0;
    plan.flags.flag4 = 1;
    auto olderThemeFlags = [&] {
        // A 32-bit screen gives 1, a 16-bit screen gives 1 only when unmarked, and an 8-bit screen
        // gives 0.
        plan.flags.flag1 =
            display.bitsPerPixel > kSixteenBits || (display.bitsPerPixel == kSixteenBits && !display.marked) ? 1 : 0;
        plan.setDockMode = true;
    };
    if (theme == kThemeVisualStudio2012 || theme == kThemeVisualStudio2013) {
        plan.flags.flag4 = 0;
        // With gray icons off, flag 1 is not written here and keeps the value it had in current.
        if (settings.grayIcons)
            plan.flags.flag1 = 0;
        else
            plan.flags.flag2 = 1;
    } else if (theme == kThemeOffice2013 || theme == kThemeOffice2016) {
        // Themes 11 and 13 lie outside the 2 to 9 range of the next branch, so they run the shared
        // step themselves.
        plan.flags.flag2 = 1;
        olderThemeFlags();
    } else if (theme >= 2 && theme <= 9) {
        olderThemeFlags();
    } else if (theme == 0 || theme == 1 || theme == kThemeIndexKorvu) {
        plan.flags.flag1 = 0;
    }

    plan.extendedTooltips = settings.customTooltips;

    MdiTabSettings& tabs = plan.tabs;
    tabs.oneNoteTabs = oneNote;
    tabs.oneNoteTabs2 = oneNote;
    tabs.themeNotZero = theme != 0;
    tabs.dockingTabColours = settings.dockTabColors;
    tabs.theme3or6 = theme == 3 || theme == 6;
    tabs.tabValueT = tabValue;
    // The upper bound matters: it keeps index 14 out of the flat themes.
    tabs.flatTheme = theme == 3 || theme == 6 || theme == 7 || theme == 8 || (theme >= 10 && theme <= 13);
    tabs.tabValueG = group;
    tabs.maximizeUndocked = settings.maximizeFloatingPanes;
    tabs.doubleClickMaximizes = settings.dblClickMaximizeFloatingPanes;
    tabs.showHiddenOnClick = settings.showHiddenPanesOnClick;
    tabs.autoHideAnimation = settings.autoHidePanesAnimation;
    // Copied after the switch, which sets these three, so that the frame's copy agrees with the
    // plan's own fields.
    tabs.look = {plan.styleTabWnd, plan.roundedAutohideButtons, plan.tabs3dXP};
    return plan;
}

}  // namespace VRK::UI
