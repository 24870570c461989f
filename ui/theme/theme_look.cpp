/*
 * Turns a ThemeLook, the plain set of colours behind a theme, into the two things Qt takes: a
 * palette and a style sheet. Both are built from the same look, so they agree on the colours they
 * share. Most palette roles are copied straight across; a few are blended from two colours, and
 * the link colour is searched for by contrast. The functions keep no state and depend only on
 * their arguments.
 */
#include "ui/theme/theme_look.h"

#include <algorithm>
#include <cmath>

namespace VRK::UI {

QColor ThemeColor(std::uint32_t color) { return QColor(RedOf(color), GreenOf(color), BlueOf(color)); }

// Moves each channel the given share of the way, 0 giving from and 100 giving to; percentages
// outside that are clamped. The integer division drops the fraction, so direction matters: 0 to
// 255 at 50 gives 127, but 255 to 0 gives 128.
std::uint32_t BlendColor(std::uint32_t from, std::uint32_t to, int percent)
{
    percent = std::clamp(percent, 0, 100);
    auto mix = [percent](int a, int b) { return static_cast<std::uint8_t>(a + (b - a) * percent / 100); };
    return ThemeRgb(mix(RedOf(from), RedOf(to)), mix(GreenOf(from), GreenOf(to)), mix(BlueOf(from), BlueOf(to)));
}

namespace {

// What a link needs against each background: the lists' text size, and the dialogs' face
// where it stands underlined beside its label.
constexpr double kLinkOnBase = 4.5;
constexpr double kLinkOnWindow = 3.0;
constexpr std::uint32_t kLinkBlueOnLight = ThemeRgb(0x00, 0x00, 0xEE);
constexpr std::uint32_t kLinkBlueOnDark = ThemeRgb(0x6C, 0xB6, 0xFF);

// Gives 0 for black and 1 for white. Each channel is made linear first, since stored values do not
// grow evenly with light, and green weighs most.
double Luminance(std::uint32_t color)
{
    const auto channel = [](std::uint8_t value) {
        const double v = value / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(RedOf(color)) + 0.7152 * channel(GreenOf(color)) + 0.0722 * channel(BlueOf(color));
}

// Both limits must hold at once; a link that reads on the lists alone is refused here and left to
// the fallback in ReadableLinkColor.
bool LinkReads(std::uint32_t link, const ThemeLook& look)
{
    return ContrastRatio(link, look.base) >= kLinkOnBase && ContrastRatio(link, look.window) >= kLinkOnWindow;
}

}  // namespace

// The order of the arguments does not matter, as the lighter colour goes on top. The 0.05 also
// keeps the division from hitting zero when one colour is black.
double ContrastRatio(std::uint32_t a, std::uint32_t b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Tries the accent, then eleven blends from blue to text in steps of 10 percent, and returns the
// first that reads on both backgrounds, so the link stays as blue as it can.
std::uint32_t ReadableLinkColor(const ThemeLook& look)
{
    const bool darkBase = ContrastRatio(look.base, ThemeRgb(0xFF, 0xFF, 0xFF)) > ContrastRatio(look.base, 0);
    const std::uint32_t blue = darkBase ? kLinkBlueOnDark : kLinkBlueOnLight;
    if (LinkReads(look.accent, look))
        return look.accent;
    // The blue as it is, then ever nearer the text colour. Where no colour reads on both (a
    // dark face around white lists) the lists win, and of what reads on them the colour that
    // stands out most on the face.
    std::uint32_t best = look.text;
    // Below any contrast ratio, so the first blend that reads on the lists is taken. If none does,
    // the text colour set above is returned.
    double bestOnWindow = -1;
    for (int percent = 0; percent <= 100; percent += 10) {
        const std::uint32_t moved = BlendColor(blue, look.text, percent);
        if (LinkReads(moved, look))
            return moved;
        const double onWindow = ContrastRatio(moved, look.window);
        // The strict comparison keeps the earlier, bluer blend when two stand out equally.
        if (ContrastRatio(moved, look.base) >= kLinkOnBase && onWindow > bestOnWindow) {
            best = moved;
            bestOnWindow = onWindow;
        }
    }
    return best;
}

QPalette MakeThemePalette(const ThemeLook& look)
{
    QPalette palette;
    // Writes a role for all colour groups at once, so the disabled colours further down must be
    // set after these calls or they would be overwritten.
    auto set = [&palette](QPalette::ColorRole role, std::uint32_t color) {
        palette.setColor(QPalette::All, role, ThemeColor(color));
    };
    set(QPalette::Window, look.window);
    set(QPalette::WindowText, look.windowText);
    set(QPalette::Base, look.base);
    set(QPalette::AlternateBase, look.alternateBase);
    set(QPalette::Text, look.text);
    set(QPalette::Button, look.button);
    set(QPalette::ButtonText, look.windowText);
    set(QPalette::Light, look.light);
    set(QPalette::Midlight, BlendColor(look.light, look.mid, 50));
    set(QPalette::Mid, look.mid);
    set(QPalette::Dark, look.dark);
    set(QPalette::Shadow, look.shadow);
    set(QPalette::Highlight, look.highlight);
    set(QPalette::HighlightedText, look.highlightedText);
    // Kept in a variable because the visited link is blended from the colour actually chosen, not
    // from the accent.
    const std::uint32_t link = ReadableLinkColor(look);
    set(QPalette::Link, link);
    set(QPalette::LinkVisited, BlendColor(link, look.text, 40));
    set(QPalette::ToolTipBase, look.toolTip);
    set(QPalette::ToolTipText, look.toolTipText);
    set(QPalette::BrightText, look.highlightedText);
    set(QPalette::PlaceholderText, BlendColor(look.text, look.base, 50));
    // Disabled text fades halfway into its background.
    const std::uint32_t fadedWindowText = BlendColor(look.windowText, look.window, 55);
    // Black text on white comes out at 140 in each channel.
    const std::uint32_t fadedText = BlendColor(look.text, look.base, 55);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, ThemeColor(fadedWindowText));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, ThemeColor(fadedWindowText));
    palette.setColor(QPalette::Disabled, QPalette::Text, ThemeColor(fadedText));
    palette.setColor(QPalette::Disabled, QPalette::Highlight, ThemeColor(look.mid));
    return palette;
}

QString MakeThemeStyleSheet(const ThemeLook& look)
{
    auto c = [](std::uint32_t color) { return ThemeColor(color).name(); };
    const QString radius = look.rounded ? QStringLiteral("4px") : QStringLiteral("0px");
    // The two arg calls fill sixteen placeholders: nine values take %1 to %9, then seven take %10
    // to %16. Values go to the lowest numbers still open, so a new placeholder shifts those after
    // it, and the lists must be kept in step.
    return QStringLiteral(
               "QMenuBar { background: %1; color: %2; }\n"
               "QMenuBar::item:selected { background: %3; color: %4; }\n"
               "QToolBar { background: %5; border: none; }\n"
               "QStatusBar { background: %6; color: %7; }\n"
               "QMdiArea, QSplitter#TabGroupArea { background: %8; }\n"
               "QTabBar::tab { background: %9; color: %10; padding: 3px 10px; border: 1px solid %11;"
               " border-top-left-radius: %12; border-top-right-radius: %12; }\n"
               "QTabBar::tab:selected { background: %13; color: %14; }\n"
               "QDockWidget::title { background: %9; color: %10; padding: 2px; }\n"
               "QToolTip { background: %15; color: %16; border: 1px solid %11; }\n")
        .arg(c(look.menuBar), c(look.menuBarText), c(look.highlight), c(look.highlightedText), c(look.window),
             c(look.accent), c(look.highlightedText), c(look.workspace), c(look.tabInactive))
        .arg(c(look.tabInactiveText), c(look.mid), radius, c(look.tabActive), c(look.tabActiveText), c(look.toolTip),
             c(look.toolTipText));
}

}  // namespace VRK::UI
