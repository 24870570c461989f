#pragma once
// The process-wide display data the visual managers read and write: the six bar colours,
// the highlight and caption colours, the bar-face brush, the screen's depth and the
// high-contrast flags.

#include <QBrush>

#include <cstdint>

namespace VRK::UI {

// Stays process-wide: it is the screen's and the application palette's data, which Qt keeps
// once per process. Thread: the UI thread's; no lock (only theme changes write it).
struct VRKPGLOBAL_DATA {
    // The bar colour set, in this order.
    std::uint32_t clrBarFace = 0;
    std::uint32_t clrBarShadow = 0;
    std::uint32_t clrBarHilite = 0;
    std::uint32_t clrBarDkShadow = 0;
    std::uint32_t clrBarLight = 0;
    std::uint32_t clrBarText = 0;
    std::uint32_t clrHilite = 0;
    std::uint32_t clrTextHilite = 0;
    std::uint32_t clrCaptionText = 0;
    std::uint32_t clrInactiveCaptionText = 0;
    QBrush brBarFace;
    int m_nBitsPerPixel = 32;
    // Qt 6.4 cannot tell a high-contrast desktop, so these stay false unless set.
    bool m_bIsBlackHighContrast = false;
    bool m_bIsWhiteHighContrast = false;
    // The display mark that keeps the 16-bit screens from the flat tool-bar images.
    bool m_bIsRemoteSession = false;

    // The system's colours (the Fusion style's own light palette).
    void UpdateSysColors();
    // The screen's depth, from the primary screen when there is one.
    void ReadDisplay();
    // Eight bits per pixel or fewer, or a high-contrast scheme: the managers keep the
    // component's own colours.
    bool IsLowColor() const { return m_nBitsPerPixel <= 8 || m_bIsBlackHighContrast || m_bIsWhiteHighContrast; }
};

extern VRKPGLOBAL_DATA globalData;

}  // namespace VRK::UI
