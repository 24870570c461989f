/*
 * Gives two managers of the VS 2012 family their bar colours and their dark grid.
 * ModifyGlobalColors picks a row by the static style and copies it into globalData; the grid theme
 * later reads the colours back from there, so the bars have to be set before a dark grid is
 * coloured. The two classes differ in the row of the third style and in the text colour on a
 * highlight. On a low-colour display both leave the bars to the VS 2010 manager and the grid to
 * the base class.
 */
#include "ui/theme/korvu_visual_managers.h"

#include "ui/theme/global_data.h"

namespace VRK::UI {

namespace {

// The fields go in the order face, shadow, hilite, dkShadow, light, text; all six have the same
// type, so a swapped pair would still compile.
constexpr BarColorRow kLight{ThemeRgb(0xEF, 0xEF, 0xF2), ThemeRgb(0xCC, 0xCE, 0xDB), ThemeRgb(0xFF, 0xFF, 0xFF),
                             ThemeRgb(0xA2, 0xA4, 0xA5), ThemeRgb(0xFE, 0xFE, 0xFE), ThemeRgb(0x1E, 0x1E, 0x1E)};
constexpr BarColorRow kDark{ThemeRgb(0x2D, 0x2D, 0x30), ThemeRgb(0x78, 0x78, 0x78), ThemeRgb(0x68, 0x68, 0x68),
                            ThemeRgb(0xBE, 0xBE, 0xBE), ThemeRgb(0x00, 0x00, 0x00), ThemeRgb(0xF1, 0xF1, 0xF1)};
constexpr BarColorRow kKorvuThird{ThemeRgb(0xFF, 0xFF, 0xFF), ThemeRgb(0xFF, 0xFF, 0xFF), ThemeRgb(0xBE, 0xBE, 0xBE),
                                  ThemeRgb(0x96, 0x96, 0x96), ThemeRgb(0x00, 0x00, 0x00), ThemeRgb(0x00, 0x00, 0x00)};
constexpr BarColorRow kBlack12Third{ThemeRgb(0xD6, 0xDB, 0xE9), ThemeRgb(0xBE, 0xC3, 0xCB), ThemeRgb(0xFF, 0xFF, 0xFF),
                                    ThemeRgb(0x85, 0x91, 0xA2), ThemeRgb(0xF1, 0xF3, 0xF8), ThemeRgb(0x1B, 0x29, 0x3E)};

// Writes the six bar colours and the brush only; the highlight and caption colours in globalData
// keep their values.
void SetGlobalBars(const BarColorRow& row)
{
    globalData.clrBarFace = row.face;
    globalData.clrBarShadow = row.shadow;
    globalData.clrBarHilite = row.hilite;
    globalData.clrBarDkShadow = row.dkShadow;
    globalData.clrBarLight = row.light;
    globalData.clrBarText = row.text;
    // The old brush goes before the new one of the new face colour is made.
    globalData.brBarFace = QBrush();
    globalData.brBarFace = QBrush(ThemeColor(row.face));
}

// The dark style's grid: whole grid, rows and block 8 on the bar light colour with the bar
// text, the selection blocks on the highlight, every border and line in the bar shadow.
int DarkGridColors(int baseResult, std::uint32_t highlight, std::uint32_t textOnHighlight, GridColors& colors)
{
    // Outside the dark style, and on low-colour displays, the base class's colours and result go
    // back untouched.
    if (CVRKPVisualManagerVS2012::m_Style != CVRKPVisualManagerVS2012::VS2012_Dark || globalData.IsLowColor())
        return baseResult;
    const std::uint32_t light = globalData.clrBarLight;
    const std::uint32_t shadow = globalData.clrBarShadow;
    const std::uint32_t face = globalData.clrBarFace;
    const std::uint32_t text = globalData.clrBarText;
    // Clears the gradient along with setting the two colours, so no gradient of the base theme
    // stays in a block. The border is left alone: blocks 0, 1 and 4 keep the one the base class
    // gave them.
    auto set = [](GridColorBlock& block, std::uint32_t background, std::uint32_t fore) {
        block.background = background;
        block.text = fore;
        block.gradient = kNoGridColor;
    };
    colors.background = light;
    colors.text = text;
    set(colors.blocks[0], light, text);
    set(colors.blocks[1], light, text);
    set(colors.blocks[2], face, text);
    colors.blocks[2].border = shadow;
    set(colors.blocks[3], highlight, textOnHighlight);
    colors.blocks[3].border = shadow;
    set(colors.blocks[4], highlight, textOnHighlight);
    set(colors.blocks[5], kNoGridColor, text);
    // Block 5 gets no background of its own, only the text colour and this border.
    colors.blocks[5].border = shadow;
    set(colors.blocks[6], highlight, textOnHighlight);
    colors.blocks[6].border = shadow;
    set(colors.blocks[7], light, text);
    colors.blocks[7].border = shadow;
    colors.horizontalLine = shadow;
    colors.verticalLine = shadow;
    return 1;
}

}  // namespace

// Tests for light and dark by name and lets every other value fall to the third row, so an
// unexpected style still yields a full set of colours.
BarColorRow KorvuBarColors(int style)
{
    return style == CVRKPVisualManagerVS2012::VS2012_Light  ? kLight
           : style == CVRKPVisualManagerVS2012::VS2012_Dark ? kDark
                                                            : kKorvuThird;
}

BarColorRow Black12BarColors(int style)
{
    return style == CVRKPVisualManagerVS2012::VS2012_Light  ? kLight
           : style == CVRKPVisualManagerVS2012::VS2012_Dark ? kDark
                                                            : kBlack12Third;
}

// ---------------------------------------------------------------- CKORVUDefualt

void CKORVUDefualt::ModifyGlobalColors()
{
    // Calls the VS 2010 version directly, stepping over the VS 2012 one, and returns before the
    // program's own row can overwrite its colours.
    if (globalData.IsLowColor()) {
        CVRKPVisualManagerVS2010::ModifyGlobalColors();
        return;
    }
    SetGlobalBars(KorvuBarColors(m_Style));
}

void CKORVUDefualt::OnUpdateSystemColors()
{
    // The family's rebuild already leaves the low-colour look alone and otherwise builds
    // every colour from the bars, the style and the accent.
    CVRKPVisualManagerVS2012::OnUpdateSystemColors();
}

int CKORVUDefualt::OnSetGridColorTheme(CKORVUGridCtrl* grid, GridColors& colors)
{
    // The base class fills the colours first because DarkGridColors replaces only part of them and
    // needs the base result to hand back when it changes nothing.
    const int result = CVRKPVisualManagerVS2012::OnSetGridColorTheme(grid, colors);
    return DarkGridColors(result, m_clrHighlight, GetHighlightTextColor(m_clrHighlight), colors);
}

// Black whatever the highlight is, so the selected grid text does not follow the accent.
std::uint32_t CKORVUDefualt::GetHighlightTextColor(std::uint32_t) const { return ThemeRgb(0x00, 0x00, 0x00); }

// ---------------------------------------------------------------- CVRKPVisualManagerBlack12

void CVRKPVisualManagerBlack12::ModifyGlobalColors()
{
    if (globalData.IsLowColor()) {
        CVRKPVisualManagerVS2010::ModifyGlobalColors();
        return;
    }
    SetGlobalBars(Black12BarColors(m_Style));
}

void CVRKPVisualManagerBlack12::OnUpdateSystemColors() { CVRKPVisualManagerVS2012::OnUpdateSystemColors(); }

int CVRKPVisualManagerBlack12::OnSetGridColorTheme(CKORVUGridCtrl* grid, GridColors& colors)
{
    const int result = CVRKPVisualManagerVS2012::OnSetGridColorTheme(grid, colors);
    return DarkGridColors(result, m_clrHighlight, GetHighlightTextColor(m_clrHighlight), colors);
}

std::uint32_t CVRKPVisualManagerBlack12::GetHighlightTextColor(std::uint32_t highlight) const
{
    constexpr std::uint8_t kBright = 0x81;  // 129
    // One dim component is enough for white text: (48, 140, 198) has red below 129 and gets white,
    // while (129, 129, 129) has none below and gets black.
    const bool anyDim = RedOf(highlight) < kBright || GreenOf(highlight) < kBright || BlueOf(highlight) < kBright;
    return anyDim ? ThemeRgb(0xFF, 0xFF, 0xFF) : ThemeRgb(0x00, 0x00, 0x00);
}

}  // namespace VRK::UI
