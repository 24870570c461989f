#include "ui/theme/theme_look.h"

#include <algorithm>

namespace VRK::UI {

QColor ThemeColor(std::uint32_t color) { return QColor(RedOf(color), GreenOf(color), BlueOf(color)); }

std::uint32_t BlendColor(std::uint32_t from, std::uint32_t to, int percent)
{
    percent = std::clamp(percent, 0, 100);
    auto mix = [percent](int a, int b) { return static_cast<std::uint8_t>(a + (b - a) * percent / 100); };
    return ThemeRgb(mix(RedOf(from), RedOf(to)), mix(GreenOf(from), GreenOf(to)), mix(BlueOf(from), BlueOf(to)));
}

QPalette MakeThemePalette(const ThemeLook& look)
{
    QPalette palette;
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
    set(QPalette::Link, look.accent);
    set(QPalette::LinkVisited, BlendColor(look.accent, look.text, 40));
    set(QPalette::ToolTipBase, look.toolTip);
    set(QPalette::ToolTipText, look.toolTipText);
    set(QPalette::BrightText, look.highlightedText);
    set(QPalette::PlaceholderText, BlendColor(look.text, look.base, 50));
    // Disabled text fades halfway into its background.
    const std::uint32_t fadedWindowText = BlendColor(look.windowText, look.window, 55);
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
