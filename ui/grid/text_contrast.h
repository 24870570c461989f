#pragma once
// Text that stays readable on the colour it is drawn over: the contrast ratio of two colours
// as WCAG 2 defines it, and the text colour a cell takes on its own background.

#include <QColor>

namespace VRK::UI {

// The least contrast normal-sized text needs against its background (WCAG 2, level AA).
inline constexpr double kMinTextContrast = 4.5;

// The relative luminance of an sRGB colour, 0 (black) to 1 (white).
double RelativeLuminance(const QColor& color);
// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
double ContrastRatio(const QColor& first, const QColor& second);
// The preferred text colour (the cell's own or the theme's) where it reaches the least
// contrast against the background; otherwise black or white, whichever contrasts more (one
// of the two always does). An invalid background leaves the preferred colour as it is.
QColor ReadableTextColor(const QColor& background, const QColor& preferred);

}  // namespace VRK::UI
