/*
 * Fills the shared display record with a fixed light palette and takes the colour depth from the
 * primary screen. Both steps write the one global in place, so bar colours a manager has set last
 * only until UpdateSysColors runs again.
 */
#include "ui/theme/global_data.h"

#include <QGuiApplication>
#include <QScreen>

#include "ui/theme/theme_look.h"

namespace VRK::UI {

VRKPGLOBAL_DATA globalData;

void VRKPGLOBAL_DATA::UpdateSysColors()
{
    clrBarFace = ThemeRgb(0xEF, 0xEF, 0xEF);
    clrBarShadow = ThemeRgb(0xA0, 0xA0, 0xA0);
    clrBarHilite = ThemeRgb(0xFF, 0xFF, 0xFF);
    clrBarDkShadow = ThemeRgb(0x69, 0x69, 0x69);
    clrBarLight = ThemeRgb(0xE3, 0xE3, 0xE3);
    clrBarText = ThemeRgb(0x00, 0x00, 0x00);
    clrHilite = ThemeRgb(0x30, 0x8C, 0xC6);
    clrTextHilite = ThemeRgb(0xFF, 0xFF, 0xFF);
    clrCaptionText = ThemeRgb(0x00, 0x00, 0x00);
    clrInactiveCaptionText = ThemeRgb(0x43, 0x4E, 0x54);
    // Made from clrBarFace, so it must follow that assignment to match it.
    brBarFace = QBrush(ThemeColor(clrBarFace));
}

void VRKPGLOBAL_DATA::ReadDisplay()
{
    // Without a GUI application there is no screen to ask, and the depth keeps its last value, 32
    // at first.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        m_nBitsPerPixel = screen->depth();
}

}  // namespace VRK::UI
