#pragma once
// The colours one visual manager paints the program with, and how they become the Fusion
// style's palette and the application's style sheet (menu bar, tool bars, tab groups,
// docking bars). Colours are COLORREF values (0x00BBGGRR), as the settings keep them.

#include <QColor>
#include <QPalette>
#include <QString>

#include <cstdint>

namespace VRK::UI {

constexpr std::uint32_t ThemeRgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return static_cast<std::uint32_t>(red) | static_cast<std::uint32_t>(green) << 8 |
           static_cast<std::uint32_t>(blue) << 16;
}
constexpr std::uint8_t RedOf(std::uint32_t color) { return static_cast<std::uint8_t>(color & 0xFFu); }
constexpr std::uint8_t GreenOf(std::uint32_t color) { return static_cast<std::uint8_t>((color >> 8) & 0xFFu); }
constexpr std::uint8_t BlueOf(std::uint32_t color) { return static_cast<std::uint8_t>((color >> 16) & 0xFFu); }

QColor ThemeColor(std::uint32_t color);
// The colour `percent` of the way from `from` to `to`.
std::uint32_t BlendColor(std::uint32_t from, std::uint32_t to, int percent);

// Thread: a value record; no sharing.
struct ThemeLook {
    std::uint32_t window = 0;      // frames, dialogs, tool bars (the bar face)
    std::uint32_t windowText = 0;  // the bar text
    std::uint32_t base = 0;        // edits, lists, grids
    std::uint32_t alternateBase = 0;
    std::uint32_t text = 0;
    std::uint32_t button = 0;
    std::uint32_t light = 0;   // bar highlight
    std::uint32_t mid = 0;     // bar shadow
    std::uint32_t dark = 0;    // bar dark shadow
    std::uint32_t shadow = 0;  // bar light (the darkest edge in the dark style)
    std::uint32_t highlight = 0;
    std::uint32_t highlightedText = 0;
    std::uint32_t accent = 0;  // links, the active tab's mark, the status bar
    std::uint32_t menuBar = 0;
    std::uint32_t menuBarText = 0;
    std::uint32_t tabActive = 0;
    std::uint32_t tabActiveText = 0;
    std::uint32_t tabInactive = 0;
    std::uint32_t tabInactiveText = 0;
    std::uint32_t workspace = 0;  // the tab-group area behind the documents
    std::uint32_t toolTip = 0;
    std::uint32_t toolTipText = 0;
    bool rounded = false;  // rounded tab corners
};

// The contrast ratio of two colours, from 1 (the same) to 21 (black on white).
double ContrastRatio(std::uint32_t a, std::uint32_t b);
// The colour links take under a look: its accent where that reads on the lists (base) and on
// the dialogs' face (window); else the usual link blue for the base's lightness, moved
// toward the text colour as far as reading takes.
std::uint32_t ReadableLinkColor(const ThemeLook& look);

QPalette MakeThemePalette(const ThemeLook& look);
QString MakeThemeStyleSheet(const ThemeLook& look);

}  // namespace VRK::UI
