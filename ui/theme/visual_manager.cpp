#include "ui/theme/visual_manager.h"

#include <array>

#include "ui/theme/global_data.h"

namespace VRK::UI {

namespace {

// Stand-ins in a recipe for the accent colour and a pale tint of it, resolved when the
// look is built (the Office 2013 and 2016 looks follow the accent list).
constexpr std::uint32_t kAccent = 0x01000000u;
constexpr std::uint32_t kAccentTint = 0x02000000u;

// One stock look: bar face and text, document background, selection, the menu bar and
// active tab colour with its text, and the tab-group area behind the documents.
struct StockRecipe {
    int themeId;
    std::uint32_t face;
    std::uint32_t faceText;
    std::uint32_t base;
    std::uint32_t highlight;
    std::uint32_t chrome;
    std::uint32_t chromeText;
    std::uint32_t workspace;
    bool rounded;
};

constexpr std::uint32_t kBlack = ThemeRgb(0, 0, 0);
constexpr std::uint32_t kWhite = ThemeRgb(255, 255, 255);

constexpr std::array<StockRecipe, 24> kStockRecipes{{
    {kThemeLightDefault, ThemeRgb(236, 233, 216), kBlack, kWhite, ThemeRgb(49, 106, 197), ThemeRgb(0, 84, 227), kWhite,
     ThemeRgb(128, 128, 128), false},
    {kThemeVS6, ThemeRgb(212, 208, 200), kBlack, kWhite, ThemeRgb(10, 36, 106), ThemeRgb(192, 192, 192), kBlack,
     ThemeRgb(120, 120, 120), false},
    {kThemeVSNet2003, ThemeRgb(219, 216, 209), kBlack, kWhite, ThemeRgb(182, 189, 210), ThemeRgb(246, 246, 246), kBlack,
     ThemeRgb(171, 171, 171), false},
    {kThemeOffice2003, ThemeRgb(195, 218, 249), kBlack, kWhite, ThemeRgb(255, 238, 194), ThemeRgb(89, 135, 214), kWhite,
     ThemeRgb(158, 190, 245), true},
    {kThemeVS2005, ThemeRgb(238, 238, 229), kBlack, kWhite, ThemeRgb(193, 210, 238), ThemeRgb(252, 252, 249), kBlack,
     ThemeRgb(144, 153, 174), true},
    {kThemeOffice2007Blue, ThemeRgb(191, 219, 255), ThemeRgb(21, 66, 139), kWhite, ThemeRgb(255, 213, 140),
     ThemeRgb(101, 147, 207), kWhite, ThemeRgb(175, 210, 255), true},
    {kThemeOffice2007Black, ThemeRgb(83, 83, 83), ThemeRgb(235, 235, 235), kWhite, ThemeRgb(255, 213, 141),
     ThemeRgb(48, 48, 48), kWhite, ThemeRgb(47, 47, 47), true},
    {kThemeOffice2007Silver, ThemeRgb(208, 212, 221), ThemeRgb(76, 83, 92), kWhite, ThemeRgb(255, 214, 142),
     ThemeRgb(150, 155, 170), kBlack, ThemeRgb(193, 198, 209), true},
    {kThemeOffice2007Aqua, ThemeRgb(196, 211, 220), ThemeRgb(32, 77, 105), kWhite, ThemeRgb(255, 215, 143),
     ThemeRgb(128, 166, 189), kWhite, ThemeRgb(179, 198, 210), true},
    {kThemeDefaultDark, ThemeRgb(60, 63, 65), ThemeRgb(220, 220, 220), ThemeRgb(43, 43, 43), ThemeRgb(75, 110, 175),
     ThemeRgb(49, 51, 53), ThemeRgb(220, 220, 220), ThemeRgb(30, 30, 30), false},
    {kThemeVS2008, ThemeRgb(240, 240, 240), kBlack, kWhite, ThemeRgb(51, 153, 255), ThemeRgb(228, 235, 245), kBlack,
     ThemeRgb(171, 171, 171), false},
    {kThemeVS2010, ThemeRgb(214, 219, 233), kBlack, kWhite, ThemeRgb(255, 239, 187), ThemeRgb(41, 57, 85), kWhite,
     ThemeRgb(44, 61, 90), false},
    {kThemeOffice2010Blue, ThemeRgb(207, 221, 238), ThemeRgb(30, 57, 91), kWhite, ThemeRgb(252, 218, 122),
     ThemeRgb(43, 87, 154), kWhite, ThemeRgb(171, 193, 222), false},
    {kThemeOffice2010Black, ThemeRgb(119, 119, 119), ThemeRgb(240, 240, 240), kWhite, ThemeRgb(252, 219, 123),
     ThemeRgb(50, 50, 50), kWhite, ThemeRgb(90, 90, 90), false},
    {kThemeOffice2010Silver, ThemeRgb(233, 237, 241), ThemeRgb(59, 59, 59), kWhite, ThemeRgb(252, 220, 124),
     ThemeRgb(220, 226, 233), kBlack, ThemeRgb(200, 205, 212), false},
    {kThemeOffice2013White, kWhite, ThemeRgb(68, 68, 68), kWhite, kAccentTint, kAccent, kWhite, ThemeRgb(250, 250, 250),
     false},
    {kThemeOffice2013LightGray, ThemeRgb(243, 243, 243), ThemeRgb(68, 68, 68), kWhite, kAccentTint, kAccent, kWhite,
     ThemeRgb(234, 234, 234), false},
    {kThemeOffice2013DarkGray, ThemeRgb(222, 222, 222), ThemeRgb(38, 38, 38), kWhite, kAccentTint, kAccent, kWhite,
     ThemeRgb(198, 198, 198), false},
    {kThemeOffice2016Colorful, ThemeRgb(230, 230, 230), ThemeRgb(38, 38, 38), kWhite, kAccentTint, kAccent, kWhite,
     ThemeRgb(212, 212, 212), false},
    {kThemeOffice2016DarkGray, ThemeRgb(102, 102, 102), ThemeRgb(240, 240, 240), ThemeRgb(212, 212, 212), kAccent,
     ThemeRgb(68, 68, 68), kWhite, ThemeRgb(80, 80, 80), false},
    {kThemeOffice2016White, ThemeRgb(252, 252, 252), ThemeRgb(50, 50, 50), kWhite, kAccentTint, kWhite, kAccent,
     ThemeRgb(241, 241, 241), false},
    // The VS 2012 family's recipes only serve the low-colour fallback; their looks come
    // from the style rows.
    {kThemeVS2012Light, ThemeRgb(214, 219, 233), kBlack, kWhite, ThemeRgb(255, 239, 187), ThemeRgb(41, 57, 85), kWhite,
     ThemeRgb(44, 61, 90), false},
    {kThemeVS2013Light, ThemeRgb(214, 219, 233), kBlack, kWhite, ThemeRgb(255, 239, 187), ThemeRgb(41, 57, 85), kWhite,
     ThemeRgb(44, 61, 90), false},
    {kThemeKorvu, ThemeRgb(214, 219, 233), kBlack, kWhite, ThemeRgb(255, 239, 187), ThemeRgb(41, 57, 85), kWhite,
     ThemeRgb(44, 61, 90), false},
}};

const StockRecipe& RecipeOf(int themeId)
{
    for (const StockRecipe& recipe : kStockRecipes) {
        if (recipe.themeId == themeId)
            return recipe;
    }
    // Every id without a row of its own (the VS 2012 family's) falls back on VS 2010's.
    for (const StockRecipe& recipe : kStockRecipes) {
        if (recipe.themeId == kThemeVS2010)
            return recipe;
    }
    return kStockRecipes[0];
}

std::uint32_t Resolve(std::uint32_t color)
{
    if (color == kAccent)
        return CVRKPVisualManagerVS2012::m_clrAccent;
    if (color == kAccentTint)
        return BlendColor(CVRKPVisualManagerVS2012::m_clrAccent, kWhite, 70);
    return color;
}

int Luminance(std::uint32_t color) { return (RedOf(color) * 299 + GreenOf(color) * 587 + BlueOf(color) * 114) / 1000; }

std::uint32_t TextOn(std::uint32_t background) { return Luminance(background) < 140 ? kWhite : kBlack; }

// The VS 2012 family's bar rows by style: light, dark, and the blue-grey third style.
constexpr std::uint32_t kVsLightRow[6] = {ThemeRgb(239, 239, 242), ThemeRgb(204, 206, 219), ThemeRgb(255, 255, 255),
                                          ThemeRgb(162, 164, 165), ThemeRgb(254, 254, 254), ThemeRgb(30, 30, 30)};
constexpr std::uint32_t kVsDarkRow[6] = {ThemeRgb(45, 45, 48),    ThemeRgb(120, 120, 120), ThemeRgb(104, 104, 104),
                                         ThemeRgb(190, 190, 190), ThemeRgb(0, 0, 0),       ThemeRgb(241, 241, 241)};
constexpr std::uint32_t kVsBlueRow[6] = {ThemeRgb(214, 219, 233), ThemeRgb(190, 195, 203), ThemeRgb(255, 255, 255),
                                         ThemeRgb(133, 145, 162), ThemeRgb(241, 243, 248), ThemeRgb(27, 41, 62)};

constexpr std::array<std::uint32_t, 10> kAccentColors{
    ThemeRgb(0, 122, 204),    // Blue (default)
    ThemeRgb(160, 82, 45),    // Brown
    ThemeRgb(51, 153, 51),    // Green
    ThemeRgb(141, 188, 33),   // Lime
    ThemeRgb(216, 0, 115),    // Magenta
    ThemeRgb(240, 150, 9),    // Orange
    ThemeRgb(230, 113, 184),  // Pink
    ThemeRgb(104, 33, 122),   // Purple
    ThemeRgb(229, 20, 0),     // Red
    ThemeRgb(0, 171, 169),    // Teal
};

}  // namespace

// ---------------------------------------------------------------- stock managers

CVRKPVisualManager::CVRKPVisualManager(int themeId) : m_themeId(themeId) {}

void CVRKPVisualManager::ModifyGlobalColors()
{
    const StockRecipe& recipe = RecipeOf(m_themeId);
    const std::uint32_t face = recipe.face;
    globalData.clrBarFace = face;
    globalData.clrBarShadow = BlendColor(face, kBlack, 20);
    globalData.clrBarHilite = BlendColor(face, kWhite, 60);
    globalData.clrBarDkShadow = BlendColor(face, kBlack, 45);
    globalData.clrBarLight = BlendColor(face, kWhite, 30);
    globalData.clrBarText = recipe.faceText;
    globalData.brBarFace = QBrush(ThemeColor(face));
}

void CVRKPVisualManager::OnUpdateSystemColors()
{
    const StockRecipe& recipe = RecipeOf(m_themeId);
    m_clrHighlight = Resolve(recipe.highlight);
    const std::uint32_t chrome = Resolve(recipe.chrome);
    const std::uint32_t chromeText = Resolve(recipe.chromeText);
    m_look.window = globalData.clrBarFace;
    m_look.windowText = globalData.clrBarText;
    m_look.button = globalData.clrBarFace;
    m_look.light = globalData.clrBarHilite;
    m_look.mid = globalData.clrBarShadow;
    m_look.dark = globalData.clrBarDkShadow;
    m_look.shadow = BlendColor(globalData.clrBarDkShadow, kBlack, 40);
    m_look.base = recipe.base;
    m_look.text = TextOn(recipe.base) == kWhite ? ThemeRgb(230, 230, 230) : kBlack;
    m_look.alternateBase = BlendColor(recipe.base, globalData.clrBarFace, 45);
    m_look.highlight = m_clrHighlight;
    m_look.highlightedText = GetHighlightTextColor(m_clrHighlight);
    m_look.accent = chrome == kWhite ? chromeText : chrome;
    m_look.menuBar = chrome;
    m_look.menuBarText = chromeText;
    m_look.tabActive = recipe.base;
    m_look.tabActiveText = m_look.text;
    m_look.tabInactive = BlendColor(globalData.clrBarFace, globalData.clrBarShadow, 35);
    m_look.tabInactiveText = globalData.clrBarText;
    m_look.workspace = recipe.workspace;
    m_look.toolTip = BlendColor(recipe.base, ThemeRgb(255, 255, 225), 70);
    m_look.toolTipText = m_look.text;
    m_look.rounded = recipe.rounded;
}

std::uint32_t CVRKPVisualManager::GetHighlightTextColor(std::uint32_t highlight) const { return TextOn(highlight); }

int CVRKPVisualManager::OnSetGridColorTheme(CKORVUGridCtrl* grid, GridColors& colors)
{
    const ThemeLook& look = m_look;
    auto block = [](GridColorBlock& target, std::uint32_t background, std::uint32_t text, std::uint32_t border) {
        target.background = background;
        target.text = text;
        target.gradient = kNoGridColor;
        target.border = border;
    };
    colors.background = look.base;
    colors.text = look.text;
    block(colors.blocks[0], look.base, look.text, kNoGridColor);
    block(colors.blocks[1], look.alternateBase, look.text, kNoGridColor);
    block(colors.blocks[2], look.window, look.windowText, look.mid);
    block(colors.blocks[3], m_clrHighlight, GetHighlightTextColor(m_clrHighlight), look.mid);
    block(colors.blocks[4], m_clrHighlight, GetHighlightTextColor(m_clrHighlight), kNoGridColor);
    block(colors.blocks[5], look.window, look.windowText, look.mid);
    block(colors.blocks[6], m_clrHighlight, GetHighlightTextColor(m_clrHighlight), look.mid);
    block(colors.blocks[7], look.base, look.text, look.mid);
    colors.horizontalLine = look.mid;
    colors.verticalLine = look.mid;
    block(colors.selection, m_clrHighlight, GetHighlightTextColor(m_clrHighlight), kNoGridColor);
    return 1;
}

// ---------------------------------------------------------------- the VS 2012 family

CVRKPVisualManagerVS2012::CVRKPVisualManagerVS2012(int themeId, Variant variant)
    : CVRKPVisualManagerVS2010(themeId), m_variant(variant)
{}

std::uint32_t CVRKPVisualManagerVS2012::AccentColorToRGB(int accent)
{
    if (accent < 0 || accent >= static_cast<int>(kAccentColors.size()))
        return kAccentColors[0];
    return kAccentColors[static_cast<std::size_t>(accent)];
}

void CVRKPVisualManagerVS2012::SetBarColors(const std::uint32_t (&row)[6])
{
    globalData.clrBarFace = row[0];
    globalData.clrBarShadow = row[1];
    globalData.clrBarHilite = row[2];
    globalData.clrBarDkShadow = row[3];
    globalData.clrBarLight = row[4];
    globalData.clrBarText = row[5];
    globalData.brBarFace = QBrush(ThemeColor(row[0]));
}

void CVRKPVisualManagerVS2012::ModifyGlobalColors()
{
    if (globalData.IsLowColor()) {
        CVRKPVisualManagerVS2010::ModifyGlobalColors();
        return;
    }
    SetBarColors(m_Style == VS2012_Light ? kVsLightRow : m_Style == VS2012_Dark ? kVsDarkRow : kVsBlueRow);
}

void CVRKPVisualManagerVS2012::SetupColors()
{
    switch (m_variant) {
    case Variant::Korvu:
        // The program's own look keeps its selection pale, so black text reads on it.
        m_clrHighlight = BlendColor(m_clrAccent, kWhite, m_Style == VS2012_Dark ? 30 : 55);
        break;
    case Variant::VS2013:
        m_clrHighlight = BlendColor(m_clrAccent, kWhite, 15);
        break;
    default:
        m_clrHighlight = m_clrAccent;
        break;
    }
}

void CVRKPVisualManagerVS2012::BuildStyleLook()
{
    const bool dark = m_Style == VS2012_Dark;
    const bool blue = m_Style != VS2012_Light && !dark;
    m_look.window = globalData.clrBarFace;
    m_look.windowText = globalData.clrBarText;
    m_look.button = globalData.clrBarFace;
    m_look.light = globalData.clrBarHilite;
    m_look.mid = globalData.clrBarShadow;
    m_look.dark = globalData.clrBarDkShadow;
    m_look.shadow = globalData.clrBarLight;
    m_look.base = dark ? ThemeRgb(37, 37, 38) : kWhite;
    m_look.text = dark ? ThemeRgb(241, 241, 241) : ThemeRgb(30, 30, 30);
    m_look.highlight = m_clrHighlight;
    m_look.highlightedText = GetHighlightTextColor(m_clrHighlight);
    m_look.accent = m_clrAccent;
    m_look.menuBar = globalData.clrBarFace;
    m_look.menuBarText = globalData.clrBarText;
    m_look.tabActive = m_clrAccent;
    m_look.tabActiveText = TextOn(m_clrAccent);
    m_look.tabInactive = BlendColor(globalData.clrBarFace, globalData.clrBarShadow, 40);
    m_look.tabInactiveText = globalData.clrBarText;
    m_look.toolTip = dark ? ThemeRgb(66, 66, 69) : blue ? ThemeRgb(255, 255, 231) : ThemeRgb(246, 246, 246);
    m_look.toolTipText = m_look.text;
    m_look.rounded = false;
    m_look.workspace = dark ? ThemeRgb(45, 45, 48) : blue ? ThemeRgb(41, 57, 85) : ThemeRgb(239, 239, 242);
    switch (m_variant) {
    case Variant::VS2012:
        m_look.alternateBase = BlendColor(m_look.base, globalData.clrBarFace, 50);
        break;
    case Variant::VS2013:
        m_look.alternateBase = BlendColor(m_look.base, globalData.clrBarShadow, 25);
        m_look.menuBar = BlendColor(globalData.clrBarFace, globalData.clrBarHilite, 40);
        m_look.workspace = BlendColor(m_look.workspace, m_look.base, 30);
        break;
    case Variant::Black12:
        m_look.alternateBase = BlendColor(m_look.base, globalData.clrBarShadow, 40);
        break;
    case Variant::Korvu:
        // White bars with black text in the third style; the documents sit on a plain
        // background and the accent marks only the active tab and the status bar.
        m_look.alternateBase = BlendColor(m_look.base, m_clrAccent, 8);
        m_look.workspace = dark ? ThemeRgb(30, 30, 30) : blue ? kWhite : ThemeRgb(245, 245, 245);
        m_look.tabActive = m_look.base;
        m_look.tabActiveText = m_look.text;
        break;
    }
}

void CVRKPVisualManagerVS2012::OnUpdateSystemColors()
{
    CVRKPVisualManagerVS2010::OnUpdateSystemColors();
    if (globalData.IsLowColor())
        return;
    SetupColors();
    m_dRatio = m_Style == VS2012_Dark ? 1.1 : 0.8;
    BuildStyleLook();
    m_clrBarLightCached = globalData.clrBarLight;
}

std::unique_ptr<CVRKPVisualManager> CreateStockVisualManager(int themeId)
{
    using Variant = CVRKPVisualManagerVS2012::Variant;
    if (themeId >= kThemeVS2012Light && themeId <= kThemeVS2012Blue) {
        CVRKPVisualManagerVS2012::m_Style = themeId - kThemeVS2012Light;
        return std::make_unique<CVRKPVisualManagerVS2012>(themeId, Variant::VS2012);
    }
    if (themeId >= kThemeVS2013Light && themeId <= kThemeVS2013Blue) {
        CVRKPVisualManagerVS2012::m_Style = themeId - kThemeVS2013Light;
        return std::make_unique<CVRKPVisualManagerVS2012>(themeId, Variant::VS2013);
    }
    if (themeId == kThemeVS2010)
        return std::make_unique<CVRKPVisualManagerVS2010>(themeId);
    for (const StockRecipe& recipe : kStockRecipes) {
        if (recipe.themeId == themeId && themeId != kThemeKorvu)
            return std::make_unique<CVRKPVisualManager>(themeId);
    }
    return nullptr;
}

}  // namespace VRK::UI
