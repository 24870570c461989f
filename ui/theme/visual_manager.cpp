/*
 * Turns a theme id into the bar colours in globalData and then into a complete ThemeLook. Stock
 * looks come from a recipe table, while the VS 2012 family uses fixed bar rows plus the
 * process-wide style and accent. ModifyGlobalColors must run before OnUpdateSystemColors, because
 * the look is built from the bar colours the first call leaves in globalData. The palette, the
 * style sheet and the grid colours are then taken from that look. CreateStockVisualManager picks
 * the class for an id and, for the VS 2012 and 2013 ids, also sets the shared style.
 */
#include "ui/theme/visual_manager.h"

#include <array>

#include "ui/theme/global_data.h"

namespace VRK::UI {

namespace {

// Stand-ins in a recipe for the accent colour and a pale tint of it, resolved when the
// look is built (the Office 2013 and 2016 looks follow the accent list).
constexpr std::uint32_t kAccent = 0x01000000u;
// Both markers set a bit above the low 24 that ThemeRgb fills, so no real colour can equal one.
// They must go through Resolve before use; the channel helpers ignore the top byte and would read
// either marker as black.
constexpr std::uint32_t kAccentTint = 0x02000000u;

// One stock look: bar face and text, document background, selection, the menu bar and
// active tab colour with its text, and the tab-group area behind the documents.
struct StockRecipe {
    // The key RecipeOf searches by; the first match wins, so each id should have one row.
    int themeId;
    // Used as it stands, like faceText, base and workspace. Only highlight, chrome and chromeText
    // pass through Resolve, so the accent markers may appear in those three fields alone.
    std::uint32_t face;
    std::uint32_t faceText;
    std::uint32_t base;
    std::uint32_t highlight;
    // Becomes the menu bar colour and, unless it is white, the look's accent as well.
    std::uint32_t chrome;
    std::uint32_t chromeText;
    std::uint32_t workspace;
    bool rounded;
};

constexpr std::uint32_t kBlack = ThemeRgb(0x00, 0x00, 0x00);
constexpr std::uint32_t kWhite = ThemeRgb(0xFF, 0xFF, 0xFF);

// The row order carries no meaning except that the first row is RecipeOf's last resort. A new row
// needs the array size raised with it.
constexpr std::array<StockRecipe, 24> kStockRecipes{{
    {kThemeLightDefault, ThemeRgb(0xEC, 0xE9, 0xD8), kBlack, kWhite, ThemeRgb(0x31, 0x6A, 0xC5),
     ThemeRgb(0x00, 0x54, 0xE3), kWhite, ThemeRgb(0x80, 0x80, 0x80), false},
    {kThemeVS6, ThemeRgb(0xD4, 0xD0, 0xC8), kBlack, kWhite, ThemeRgb(0x0A, 0x24, 0x6A), ThemeRgb(0xC0, 0xC0, 0xC0),
     kBlack, ThemeRgb(0x78, 0x78, 0x78), false},
    {kThemeVSNet2003, ThemeRgb(0xDB, 0xD8, 0xD1), kBlack, kWhite, ThemeRgb(0xB6, 0xBD, 0xD2),
     ThemeRgb(0xF6, 0xF6, 0xF6), kBlack, ThemeRgb(0xAB, 0xAB, 0xAB), false},
    {kThemeOffice2003, ThemeRgb(0xC3, 0xDA, 0xF9), kBlack, kWhite, ThemeRgb(0xFF, 0xEE, 0xC2),
     ThemeRgb(0x59, 0x87, 0xD6), kWhite, ThemeRgb(0x9E, 0xBE, 0xF5), true},
    {kThemeVS2005, ThemeRgb(0xEE, 0xEE, 0xE5), kBlack, kWhite, ThemeRgb(0xC1, 0xD2, 0xEE), ThemeRgb(0xFC, 0xFC, 0xF9),
     kBlack, ThemeRgb(0x90, 0x99, 0xAE), true},
    {kThemeOffice2007Blue, ThemeRgb(0xBF, 0xDB, 0xFF), ThemeRgb(0x15, 0x42, 0x8B), kWhite, ThemeRgb(0xFF, 0xD5, 0x8C),
     ThemeRgb(0x65, 0x93, 0xCF), kWhite, ThemeRgb(0xAF, 0xD2, 0xFF), true},
    {kThemeOffice2007Black, ThemeRgb(0x53, 0x53, 0x53), ThemeRgb(0xEB, 0xEB, 0xEB), kWhite, ThemeRgb(0xFF, 0xD5, 0x8D),
     ThemeRgb(0x30, 0x30, 0x30), kWhite, ThemeRgb(0x2F, 0x2F, 0x2F), true},
    {kThemeOffice2007Silver, ThemeRgb(0xD0, 0xD4, 0xDD), ThemeRgb(0x4C, 0x53, 0x5C), kWhite, ThemeRgb(0xFF, 0xD6, 0x8E),
     ThemeRgb(0x96, 0x9B, 0xAA), kBlack, ThemeRgb(0xC1, 0xC6, 0xD1), true},
    {kThemeOffice2007Aqua, ThemeRgb(0xC4, 0xD3, 0xDC), ThemeRgb(0x20, 0x4D, 0x69), kWhite, ThemeRgb(0xFF, 0xD7, 0x8F),
     ThemeRgb(0x80, 0xA6, 0xBD), kWhite, ThemeRgb(0xB3, 0xC6, 0xD2), true},
    {kThemeDefaultDark, ThemeRgb(0x3C, 0x3F, 0x41), ThemeRgb(0xDC, 0xDC, 0xDC), ThemeRgb(0x2B, 0x2B, 0x2B),
     ThemeRgb(0x4B, 0x6E, 0xAF), ThemeRgb(0x31, 0x33, 0x35), ThemeRgb(0xDC, 0xDC, 0xDC), ThemeRgb(0x1E, 0x1E, 0x1E),
     false},
    {kThemeVS2008, ThemeRgb(0xF0, 0xF0, 0xF0), kBlack, kWhite, ThemeRgb(0x33, 0x99, 0xFF), ThemeRgb(0xE4, 0xEB, 0xF5),
     kBlack, ThemeRgb(0xAB, 0xAB, 0xAB), false},
    {kThemeVS2010, ThemeRgb(0xD6, 0xDB, 0xE9), kBlack, kWhite, ThemeRgb(0xFF, 0xEF, 0xBB), ThemeRgb(0x29, 0x39, 0x55),
     kWhite, ThemeRgb(0x2C, 0x3D, 0x5A), false},
    {kThemeOffice2010Blue, ThemeRgb(0xCF, 0xDD, 0xEE), ThemeRgb(0x1E, 0x39, 0x5B), kWhite, ThemeRgb(0xFC, 0xDA, 0x7A),
     ThemeRgb(0x2B, 0x57, 0x9A), kWhite, ThemeRgb(0xAB, 0xC1, 0xDE), false},
    {kThemeOffice2010Black, ThemeRgb(0x77, 0x77, 0x77), ThemeRgb(0xF0, 0xF0, 0xF0), kWhite, ThemeRgb(0xFC, 0xDB, 0x7B),
     ThemeRgb(0x32, 0x32, 0x32), kWhite, ThemeRgb(0x5A, 0x5A, 0x5A), false},
    {kThemeOffice2010Silver, ThemeRgb(0xE9, 0xED, 0xF1), ThemeRgb(0x3B, 0x3B, 0x3B), kWhite, ThemeRgb(0xFC, 0xDC, 0x7C),
     ThemeRgb(0xDC, 0xE2, 0xE9), kBlack, ThemeRgb(0xC8, 0xCD, 0xD4), false},
    {kThemeOffice2013White, kWhite, ThemeRgb(0x44, 0x44, 0x44), kWhite, kAccentTint, kAccent, kWhite,
     ThemeRgb(0xFA, 0xFA, 0xFA), false},
    {kThemeOffice2013LightGray, ThemeRgb(0xF3, 0xF3, 0xF3), ThemeRgb(0x44, 0x44, 0x44), kWhite, kAccentTint, kAccent,
     kWhite, ThemeRgb(0xEA, 0xEA, 0xEA), false},
    {kThemeOffice2013DarkGray, ThemeRgb(0xDE, 0xDE, 0xDE), ThemeRgb(0x26, 0x26, 0x26), kWhite, kAccentTint, kAccent,
     kWhite, ThemeRgb(0xC6, 0xC6, 0xC6), false},
    {kThemeOffice2016Colorful, ThemeRgb(0xE6, 0xE6, 0xE6), ThemeRgb(0x26, 0x26, 0x26), kWhite, kAccentTint, kAccent,
     kWhite, ThemeRgb(0xD4, 0xD4, 0xD4), false},
    {kThemeOffice2016DarkGray, ThemeRgb(0x66, 0x66, 0x66), ThemeRgb(0xF0, 0xF0, 0xF0), ThemeRgb(0xD4, 0xD4, 0xD4),
     kAccent, ThemeRgb(0x44, 0x44, 0x44), kWhite, ThemeRgb(0x50, 0x50, 0x50), false},
    {kThemeOffice2016White, ThemeRgb(0xFC, 0xFC, 0xFC), ThemeRgb(0x32, 0x32, 0x32), kWhite, kAccentTint, kWhite,
     kAccent, ThemeRgb(0xF1, 0xF1, 0xF1), false},
    // The VS 2012 family's recipes only serve the low-colour fallback; their looks come
    // from the style rows.
    {kThemeVS2012Light, ThemeRgb(0xD6, 0xDB, 0xE9), kBlack, kWhite, ThemeRgb(0xFF, 0xEF, 0xBB),
     ThemeRgb(0x29, 0x39, 0x55), kWhite, ThemeRgb(0x2C, 0x3D, 0x5A), false},
    {kThemeVS2013Light, ThemeRgb(0xD6, 0xDB, 0xE9), kBlack, kWhite, ThemeRgb(0xFF, 0xEF, 0xBB),
     ThemeRgb(0x29, 0x39, 0x55), kWhite, ThemeRgb(0x2C, 0x3D, 0x5A), false},
    {kThemeKorvu, ThemeRgb(0xD6, 0xDB, 0xE9), kBlack, kWhite, ThemeRgb(0xFF, 0xEF, 0xBB), ThemeRgb(0x29, 0x39, 0x55),
     kWhite, ThemeRgb(0x2C, 0x3D, 0x5A), false},
}};

// The reference points into the constant table, so it stays valid for the whole run and a caller
// may hold it.
const StockRecipe& RecipeOf(int themeId)
{
    for (const StockRecipe& recipe : kStockRecipes) {
        if (recipe.themeId == themeId)
            return recipe;
    }
    // Every id without a row of its own (the VS 2012 family's) falls back on VS 2010's.
    for (const StockRecipe& recipe : kStockRecipes) {
        // Id 23 (VS 2013 dark), for instance, has no row, so the first loop finds nothing and this
        // one returns the row of id 11.
        if (recipe.themeId == kThemeVS2010)
            return recipe;
    }
    // Reached only if the table loses its VS 2010 row; it keeps the function returning a valid
    // reference for any id.
    return kStockRecipes[0];
}

// Reads the accent at the time of the call, so a look built earlier keeps its old accent until
// OnUpdateSystemColors runs again. With the default accent (0, 122, 204), the tint goes 70 percent
// of the way to white, about (178, 215, 240).
std::uint32_t Resolve(std::uint32_t color)
{
    if (color == kAccent)
        return CVRKPVisualManagerVS2012::m_clrAccent;
    if (color == kAccentTint)
        return BlendColor(CVRKPVisualManagerVS2012::m_clrAccent, kWhite, 70);
    return color;
}

// The weights add up to 1000, so the result stays within 0 to 255: black gives 0 and white 255.
// The channels widen to int before the products, which therefore cannot overflow.
int Luminance(std::uint32_t color) { return (RedOf(color) * 299 + GreenOf(color) * 587 + BlueOf(color) * 114) / 1000; }

// The default accent (0, 122, 204) has luminance 94 and takes white text; the lime accent (141,
// 188, 33) has 156 and takes black. A luminance of exactly 140 takes black.
std::uint32_t TextOn(std::uint32_t background) { return Luminance(background) < 140 ? kWhite : kBlack; }

// The VS 2012 family's bar rows by style: light, dark, and the blue-grey third style.
constexpr std::uint32_t kVsLightRow[6] = {ThemeRgb(0xEF, 0xEF, 0xF2), ThemeRgb(0xCC, 0xCE, 0xDB),
                                          ThemeRgb(0xFF, 0xFF, 0xFF), ThemeRgb(0xA2, 0xA4, 0xA5),
                                          ThemeRgb(0xFE, 0xFE, 0xFE), ThemeRgb(0x1E, 0x1E, 0x1E)};
// The slots of every row are face, shadow, highlight, dark shadow, light and text, the order in
// which SetBarColors reads them. Light is black here, and BuildStyleLook uses it as the look's
// darkest edge.
constexpr std::uint32_t kVsDarkRow[6] = {ThemeRgb(0x2D, 0x2D, 0x30), ThemeRgb(0x78, 0x78, 0x78),
                                         ThemeRgb(0x68, 0x68, 0x68), ThemeRgb(0xBE, 0xBE, 0xBE),
                                         ThemeRgb(0x00, 0x00, 0x00), ThemeRgb(0xF1, 0xF1, 0xF1)};
// Also serves any style value that is neither light nor dark, since ModifyGlobalColors tests for
// those two only.
constexpr std::uint32_t kVsBlueRow[6] = {ThemeRgb(0xD6, 0xDB, 0xE9), ThemeRgb(0xBE, 0xC3, 0xCB),
                                         ThemeRgb(0xFF, 0xFF, 0xFF), ThemeRgb(0x85, 0x91, 0xA2),
                                         ThemeRgb(0xF1, 0xF3, 0xF8), ThemeRgb(0x1B, 0x29, 0x3E)};

// The position is the accent index that AccentColorToRGB takes, so reordering the entries changes
// what an existing index means. Entry 0 is also the answer for an index out of range.
constexpr std::array<std::uint32_t, 10> kAccentColors{
    ThemeRgb(0x00, 0x7A, 0xCC),  // Blue (default)
    ThemeRgb(0xA0, 0x52, 0x2D),  // Brown
    ThemeRgb(0x33, 0x99, 0x33),  // Green
    ThemeRgb(0x8D, 0xBC, 0x21),  // Lime
    ThemeRgb(0xD8, 0x00, 0x73),  // Magenta
    ThemeRgb(0xF0, 0x96, 0x09),  // Orange
    ThemeRgb(0xE6, 0x71, 0xB8),  // Pink
    ThemeRgb(0x68, 0x21, 0x7A),  // Purple
    ThemeRgb(0xE5, 0x14, 0x00),  // Red
    ThemeRgb(0x00, 0xAB, 0xA9),  // Teal
};

}  // namespace

// ---------------------------------------------------------------- stock managers

CVRKPVisualManager::CVRKPVisualManager(int themeId) : m_themeId(themeId) {}

// Derives the four edge colours from the face alone, by moving it toward black or white. A white
// face, for example, gets a shadow of about (204, 204, 204), 20 percent of the way to black, while
// its highlight and light stay white.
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
    // The brush holds its own colour, so it has to be remade whenever clrBarFace changes.
    globalData.brBarFace = QBrush(ThemeColor(face));
}

// Reads the bar colours back from globalData rather than from the recipe, so whatever
// ModifyGlobalColors last wrote there decides the window, button and edge colours. The recipe
// supplies the rest.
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
    // A dark base gets a soft grey text instead of pure white. Base (43, 43, 43) has luminance 43,
    // so TextOn answers white and the text becomes (230, 230, 230); a light base gets black.
    m_look.text = TextOn(recipe.base) == kWhite ? ThemeRgb(0xE6, 0xE6, 0xE6) : kBlack;
    m_look.alternateBase = BlendColor(recipe.base, globalData.clrBarFace, 45);
    m_look.highlight = m_clrHighlight;
    m_look.highlightedText = GetHighlightTextColor(m_clrHighlight);
    // A white menu bar would make a white accent, invisible on white lists, so its text colour is
    // taken instead. The Office 2016 white row is such a case: its chrome is white and its
    // chromeText resolves to the accent colour.
    m_look.accent = chrome == kWhite ? chromeText : chrome;
    m_look.menuBar = chrome;
    m_look.menuBarText = chromeText;
    // The active tab takes the document background, so it runs into the page below it.
    m_look.tabActive = recipe.base;
    m_look.tabActiveText = m_look.text;
    m_look.tabInactive = BlendColor(globalData.clrBarFace, globalData.clrBarShadow, 35);
    m_look.tabInactiveText = globalData.clrBarText;
    m_look.workspace = recipe.workspace;
    m_look.toolTip = BlendColor(recipe.base, ThemeRgb(0xFF, 0xFF, 0xE1), 70);
    m_look.toolTipText = m_look.text;
    m_look.rounded = recipe.rounded;
}

std::uint32_t CVRKPVisualManager::GetHighlightTextColor(std::uint32_t highlight) const { return TextOn(highlight); }

// The result depends on the look and the highlight member alone; the grid itself is not read.
// OnUpdateSystemColors must have run first, or the look still holds its zero colours.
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
    // Takes the member rather than look.highlight, so a colour given through SetHighlightColor
    // reaches the grids without a rebuild of the look. Its text colour is worked out again from
    // the same value to stay readable.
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
    // Both ends are checked before the cast to an unsigned index: 3 gives lime, while -1 and 10
    // give blue.
    if (accent < 0 || accent >= static_cast<int>(kAccentColors.size()))
        return kAccentColors[0];
    return kAccentColors[static_cast<std::size_t>(accent)];
}

// The parameter is a reference to an array of exactly six, so a row of another length does not
// compile.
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
    // OnUpdateSystemColors makes the same test. The two must agree, or the look would mix recipe
    // colours with the bar colours of a style row.
    if (globalData.IsLowColor()) {
        CVRKPVisualManagerVS2010::ModifyGlobalColors();
        return;
    }
    SetBarColors(m_Style == VS2012_Light ? kVsLightRow : m_Style == VS2012_Dark ? kVsDarkRow : kVsBlueRow);
}

// Fills the highlight that BuildStyleLook reads, so it has to run first. For the default accent,
// the Korvu variant in the light style gives about (140, 195, 232), luminance 182, and in the dark
// style about (76, 162, 219), luminance 142; both take black text. The VS 2013 variant gives about
// (38, 142, 212), luminance 118, and takes white.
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
    // Covers VS2012 and Black12, which select with the plain accent.
    default:
        m_clrHighlight = m_clrAccent;
        break;
    }
}

// Sets what the variants share first, then lets the switch at the end replace single fields. Those
// replacements read base, text and workspace, so they must stay below the common part.
void CVRKPVisualManagerVS2012::BuildStyleLook()
{
    const bool dark = m_Style == VS2012_Dark;
    // Any style value other than light or dark counts as blue, matching the row ModifyGlobalColors
    // chooses.
    const bool blue = m_Style != VS2012_Light && !dark;
    m_look.window = globalData.clrBarFace;
    m_look.windowText = globalData.clrBarText;
    m_look.button = globalData.clrBarFace;
    m_look.light = globalData.clrBarHilite;
    m_look.mid = globalData.clrBarShadow;
    m_look.dark = globalData.clrBarDkShadow;
    // Taken directly from the row's light slot, where the stock managers darken the dark shadow
    // instead.
    m_look.shadow = globalData.clrBarLight;
    m_look.base = dark ? ThemeRgb(0x25, 0x25, 0x26) : kWhite;
    m_look.text = dark ? ThemeRgb(0xF1, 0xF1, 0xF1) : ThemeRgb(0x1E, 0x1E, 0x1E);
    m_look.highlight = m_clrHighlight;
    m_look.highlightedText = GetHighlightTextColor(m_clrHighlight);
    m_look.accent = m_clrAccent;
    m_look.menuBar = globalData.clrBarFace;
    m_look.menuBarText = globalData.clrBarText;
    m_look.tabActive = m_clrAccent;
    m_look.tabActiveText = TextOn(m_clrAccent);
    m_look.tabInactive = BlendColor(globalData.clrBarFace, globalData.clrBarShadow, 40);
    m_look.tabInactiveText = globalData.clrBarText;
    m_look.toolTip = dark ? ThemeRgb(0x42, 0x42, 0x45) : blue ? ThemeRgb(0xFF, 0xFF, 0xE7) : ThemeRgb(0xF6, 0xF6, 0xF6);
    m_look.toolTipText = m_look.text;
    m_look.rounded = false;
    m_look.workspace = dark   ? ThemeRgb(0x2D, 0x2D, 0x30)
                       : blue ? ThemeRgb(0x29, 0x39, 0x55)
                              : ThemeRgb(0xEF, 0xEF, 0xF2);
    // alternateBase has no common value above, so each variant must set it; a variant without a
    // case would keep the colour the recipe gave.
    switch (m_variant) {
    case Variant::VS2012:
        m_look.alternateBase = BlendColor(m_look.base, globalData.clrBarFace, 50);
        break;
    case Variant::VS2013:
        m_look.alternateBase = BlendColor(m_look.base, globalData.clrBarShadow, 25);
        m_look.menuBar = BlendColor(globalData.clrBarFace, globalData.clrBarHilite, 40);
        // Moves the workspace chosen above toward the base, so both must already be set.
        m_look.workspace = BlendColor(m_look.workspace, m_look.base, 30);
        break;
    case Variant::Black12:
        m_look.alternateBase = BlendColor(m_look.base, globalData.clrBarShadow, 40);
        break;
    case Variant::Korvu:
        // White bars with black text in the third style; the documents sit on a plain
        // background and the accent marks only the active tab and the status bar.
        m_look.alternateBase = BlendColor(m_look.base, m_clrAccent, 8);
        m_look.workspace = dark ? ThemeRgb(0x1E, 0x1E, 0x1E) : blue ? kWhite : ThemeRgb(0xF5, 0xF5, 0xF5);
        m_look.tabActive = m_look.base;
        m_look.tabActiveText = m_look.text;
        break;
    }
}

void CVRKPVisualManagerVS2012::OnUpdateSystemColors()
{
    // Builds the full recipe look first, which is the final one on a low-colour display. Otherwise
    // BuildStyleLook overwrites every field of it, and SetupColors replaces the highlight.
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
    // The subtraction works because the three ids are consecutive and follow the order of the
    // Style enum: 18 - 16 gives 2, VS2012_LightBlue. The style is static, so it outlives the
    // returned manager and applies to every manager of the family.
    if (themeId >= kThemeVS2012Light && themeId <= kThemeVS2012Blue) {
        CVRKPVisualManagerVS2012::m_Style = themeId - kThemeVS2012Light;
        return std::make_unique<CVRKPVisualManagerVS2012>(themeId, Variant::VS2012);
    }
    if (themeId >= kThemeVS2013Light && themeId <= kThemeVS2013Blue) {
        CVRKPVisualManagerVS2012::m_Style = themeId - kThemeVS2013Light;
        return std::make_unique<CVRKPVisualManagerVS2012>(themeId, Variant::VS2013);
    }
    // VS 2010 also has a recipe row, so this test must come before the loop, which would make a
    // plain CVRKPVisualManager for it.
    if (themeId == kThemeVS2010)
        return std::make_unique<CVRKPVisualManagerVS2010>(themeId);
    for (const StockRecipe& recipe : kStockRecipes) {
        // The Korvu row does not count as a stock look. Its id ends in null, as does an unassigned
        // one such as 12, and the caller has to supply a manager class for it.
        if (recipe.themeId == themeId && themeId != kThemeKorvu)
            return std::make_unique<CVRKPVisualManager>(themeId);
    }
    return nullptr;
}

}  // namespace VRK::UI
