#pragma once
// The visual managers: each one paints the program in one look. A manager sets the bar
// colours of the global display data (ModifyGlobalColors), builds its palette and style
// sheet from them over the Fusion style (OnUpdateSystemColors) and fills a grid's colour
// set (OnSetGridColorTheme). The stock looks are rows of a recipe table keyed by our theme
// id; the VS 2012 family builds its looks from the style and accent statics.

#include <cstdint>
#include <memory>

#include "ui/grid/grid_colors.h"
#include "ui/theme/theme_look.h"

namespace VRK::UI {

class CKORVUGridCtrl;

// Our theme ids. The stored "AppLook" index and style values map onto them unchanged.
enum ThemeId : int {
    kThemeLightDefault = 0,
    kThemeVS6 = 1,
    kThemeVSNet2003 = 2,
    kThemeOffice2003 = 3,
    kThemeVS2005 = 4,
    kThemeOffice2007Blue = 5,
    kThemeOffice2007Black = 6,
    kThemeOffice2007Silver = 7,
    kThemeOffice2007Aqua = 8,
    kThemeDefaultDark = 9,
    kThemeVS2008 = 10,
    kThemeVS2010 = 11,
    kThemeOffice2010Blue = 13,
    kThemeOffice2010Black = 14,
    kThemeOffice2010Silver = 15,
    kThemeVS2012Light = 16,
    kThemeVS2012Dark = 17,
    kThemeVS2012Blue = 18,
    kThemeOffice2013White = 19,
    kThemeOffice2013LightGray = 20,
    kThemeOffice2013DarkGray = 21,
    kThemeVS2013Light = 22,
    kThemeVS2013Dark = 23,
    kThemeVS2013Blue = 24,
    kThemeOffice2016Colorful = 25,
    kThemeOffice2016DarkGray = 26,
    kThemeOffice2016White = 27,
    // The program's own look (CKORVUDefualt), and the application's dark switch.
    kThemeKorvu = 9999,
};

// Thread: the UI thread's (made and replaced by theme changes); no lock.
class CVRKPVisualManager {
public:
    explicit CVRKPVisualManager(int themeId = kThemeLightDefault);
    virtual ~CVRKPVisualManager() = default;
    CVRKPVisualManager(const CVRKPVisualManager&) = delete;
    CVRKPVisualManager& operator=(const CVRKPVisualManager&) = delete;

    virtual const char* GetRuntimeClassName() const { return "CVRKPVisualManager"; }
    int GetThemeId() const { return m_themeId; }

    // Sets the global bar colours of this look.
    virtual void ModifyGlobalColors();
    // Rebuilds this manager's palette and style sheet from the global colours.
    virtual void OnUpdateSystemColors();
    // Fills a grid's colour set; nonzero when it did.
    virtual int OnSetGridColorTheme(CKORVUGridCtrl* grid, GridColors& colors);

    const ThemeLook& GetLook() const { return m_look; }
    QPalette GetPalette() const { return MakeThemePalette(m_look); }
    QString GetStyleSheet() const { return MakeThemeStyleSheet(m_look); }
    std::uint32_t GetHighlightColor() const { return m_clrHighlight; }
    // The highlight colour member; SetupColors fills it, tests set it.
    void SetHighlightColor(std::uint32_t color) { m_clrHighlight = color; }
    // The text colour drawn on a highlight of that colour.
    virtual std::uint32_t GetHighlightTextColor(std::uint32_t highlight) const;

protected:
    int m_themeId;
    ThemeLook m_look;
    std::uint32_t m_clrHighlight = 0;
};

// The VS 2010 look; the VS 2012 family falls back on its colours on a low-colour display.
// Thread: UI; no state beyond its base's.
class CVRKPVisualManagerVS2010 : public CVRKPVisualManager {
public:
    explicit CVRKPVisualManagerVS2010(int themeId = kThemeVS2010) : CVRKPVisualManager(themeId) {}
    const char* GetRuntimeClassName() const override { return "CVRKPVisualManagerVS2010"; }
};

// The VS 2012 family: light, dark and blue styles with an accent colour.
// Thread: UI; the statics are the UI thread's too.
class CVRKPVisualManagerVS2012 : public CVRKPVisualManagerVS2010 {
public:
    enum Style : int { VS2012_Light = 0, VS2012_Dark = 1, VS2012_LightBlue = 2 };
    enum class Variant { VS2012, VS2013, Korvu, Black12 };

    explicit CVRKPVisualManagerVS2012(int themeId = kThemeVS2012Light, Variant variant = Variant::VS2012);
    const char* GetRuntimeClassName() const override { return "CVRKPVisualManagerVS2012"; }

    void ModifyGlobalColors() override;
    void OnUpdateSystemColors() override;
    double GetRatio() const { return m_dRatio; }
    Variant GetVariant() const { return m_variant; }

    // Stay process-wide: they choose the look of the application's one palette and style
    // sheet, which Qt keeps once per process, and every manager of the family reads them.
    static inline int m_Style = VS2012_Light;
    static inline std::uint32_t m_clrAccent = ThemeRgb(0x00, 0x7A, 0xCC);
    static inline std::uint32_t m_clrFrame = 0xFFFFFFFFu;  // none
    static inline bool m_bAutoGrayscaleImages = false;
    static void SetAccentColor(int accent) { m_clrAccent = AccentColorToRGB(accent); }
    // The colour of an accent index (0 to 9, the accent list's order); blue otherwise.
    static std::uint32_t AccentColorToRGB(int accent);

protected:
    // The bar colours of a style row into the global data, and a fresh bar-face brush.
    static void SetBarColors(const std::uint32_t (&row)[6]);
    // The VS 2012 colour set-up: the highlight colour from the style and the accent.
    void SetupColors();
    // The palette and sheet of this family from the global bar colours and the style.
    void BuildStyleLook();

    Variant m_variant;
    double m_dRatio = 0.8;
    std::uint32_t m_clrBarLightCached = 0;
};

// The stock manager of a theme id (the VS 2012 family's ids set m_Style); null for an
// id that is no look.
std::unique_ptr<CVRKPVisualManager> CreateStockVisualManager(int themeId);

}  // namespace VRK::UI
