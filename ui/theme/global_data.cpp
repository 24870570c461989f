#include "ui/theme/global_data.h"

#include <QGuiApplication>
#include <QScreen>

#include "ui/theme/theme_look.h"

namespace VRK::UI {

VRKPGLOBAL_DATA globalData;

void VRKPGLOBAL_DATA::UpdateSysColors()
{
    clrBarFace = ThemeRgb(239, 239, 239);
    clrBarShadow = ThemeRgb(160, 160, 160);
    clrBarHilite = ThemeRgb(255, 255, 255);
    clrBarDkShadow = ThemeRgb(105, 105, 105);
    clrBarLight = ThemeRgb(227, 227, 227);
    clrBarText = ThemeRgb(0, 0, 0);
    clrHilite = ThemeRgb(48, 140, 198);
    clrTextHilite = ThemeRgb(255, 255, 255);
    clrCaptionText = ThemeRgb(0, 0, 0);
    clrInactiveCaptionText = ThemeRgb(67, 78, 84);
    brBarFace = QBrush(ThemeColor(clrBarFace));
}

void VRKPGLOBAL_DATA::ReadDisplay()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        m_nBitsPerPixel = screen->depth();
}

}  // namespace VRK::UI
