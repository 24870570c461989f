#pragma once
// What the "Application Theme" dialog decides, without a display: the theme settings it
// edits, its properties' enable rules and style lists, what a changed property stores,
// and the plan one apply carries out (the look, the application's theme flags, the
// tooltips and the twelve tab values the main frame takes).

#include <optional>
#include <string>
#include <vector>

namespace VRK::UI {

// The "Theme\" settings the dialog edits (the settings object keeps them).
// Thread: a value record, like the three below; no sharing.
struct ThemeSettings {
    int appLook = 4;  // "AppLook", the theme option index
    bool oneNoteTabs = false;
    bool dockTabColors = false;
    bool roundedTabs = false;
    bool customTooltips = true;
    int appStyle = 0;        // Office 2007
    int appStyle2010 = 0;    // Office 2010
    int appStyle2013 = 0;    // Office 2013
    int appStyle2016 = 0;    // Office 2016
    int appStyleVS2012 = 0;  // shared by VS 2012 and VS 2013/2015
    bool grayIcons = false;
    int accentColor = 0;
    bool maximizeFloatingPanes = true;
    bool dblClickMaximizeFloatingPanes = false;
    bool showHiddenPanesOnClick = false;  // not stored
    bool autoHidePanesAnimation = false;  // not stored
    bool operator==(const ThemeSettings&) const = default;
};

// The application object's four appearance flags (0, 0, 0, 1 after its construction).
struct AppThemeFlags {
    int flag1 = 0;
    int flag2 = 0;
    int flag3 = 0;
    int flag4 = 1;
    bool operator==(const AppThemeFlags&) const = default;
};

// The twelve values the main frame's tab and pane set-up takes, in its order.
// The docking tabs' look the frame's tab groups take: the tab style, rounded auto-hide
// buttons and raised XP tabs.
struct CVRKPTabLook {
    int styleTabWnd = 0;
    bool roundedAutohideButtons = false;
    bool tabs3dXP = false;
    bool operator==(const CVRKPTabLook&) const = default;
};

struct MdiTabSettings {
    bool oneNoteTabs = false;
    bool oneNoteTabs2 = false;
    bool themeNotZero = false;
    bool dockingTabColours = false;
    bool theme3or6 = false;
    int tabValueT = 0;
    bool flatTheme = false;
    bool tabValueG = false;
    bool maximizeUndocked = false;
    bool doubleClickMaximizes = false;
    bool showHiddenOnClick = false;
    bool autoHideAnimation = false;
    // The plan's tab look, handed to the frame with the rest.
    CVRKPTabLook look;
    bool operator==(const MdiTabSettings&) const = default;
};

// What the screen tells the flags of the older themes.
struct ThemeDisplayInfo {
    int bitsPerPixel = 32;
    bool marked = false;  // the display mark that keeps a 16-bit screen at flag 1 = 0
};

// One apply, worked out.
struct AppLookPlan {
    int themeIndex = 4;
    std::optional<int> themeId;  // none: the current look stays
    bool korvuManager = false;   // index 14: the program's own manager under 9999
    bool roundedAutohideButtons = false;
    int styleTabWnd = 0;
    bool tabs3dXP = false;
    std::optional<bool> autoGrayscaleImages;  // set by themes 10 and 12
    std::optional<int> accentColor;           // SetAccentColor
    AppThemeFlags flags;
    bool setDockMode = false;  // dock type 128, smart-dock theme 0
    bool extendedTooltips = true;
    MdiTabSettings tabs;
};

// Property ids of the dialog's list.
enum AppLookProperty : int {
    kPropTheme = 0,
    kPropStyle = 1,
    kPropAccent = 2,
    kPropGrayIcons = 3,
    kPropOneNoteTabs = 4,
    kPropDockTabColors = 5,
    kPropRoundedTabs = 6,
    kPropExtendedTooltip = 7,
    kPropMaximizeFloating = 8,
    kPropDblClickMaximize = 9,
    kPropShowHiddenOnClick = 10,
    kPropAutoHideAnimation = 11,
};

inline constexpr int kThemeOptionCount = 14;
inline constexpr int kThemeIndexKorvu = 14;
inline constexpr int kAccentColorCount = 10;

// Thread: any (pure functions of their arguments).
class CAppLookRules {
public:
    static const std::vector<std::u16string>& ThemeOptions();
    static const std::vector<std::u16string>& AccentOptions();
    // The styles of a theme (empty for a theme without styles).
    static std::vector<std::u16string> StyleOptions(int theme);
    // The selected style of the theme, -1 for a theme without styles.
    static int SelectedStyle(const ThemeSettings& settings, int theme);
    // The option the theme list opens on: a retired 14 opens as "Default Dark".
    static int ThemeIndexForList(int stored);
    // The option the start-up applies: the program's own look (index 14, not in the list)
    // when the application's stored look id is its 9999 and the list opens as a stored 14
    // does; otherwise the list's option.
    static int StartupThemeIndex(int listIndex, int lookId);

    struct Enables {
        bool style = false;
        bool accent = false;
        bool grayIcons = false;
        bool roundedTabs = false;
        bool dblClickMaximize = false;
        bool operator==(const Enables&) const = default;
    };
    static Enables EnableRules(const ThemeSettings& settings);

    // A changed property into the settings: the option index for lists, the flag for the
    // rest. Returns false for an id the dialog does not store (the apply runs anyway).
    static bool StoreChange(ThemeSettings& settings, int propertyId, int optionIndex, bool flag);

    static AppLookPlan PlanApply(const ThemeSettings& settings, const AppThemeFlags& current,
                                 const ThemeDisplayInfo& display);
};

}  // namespace VRK::UI
