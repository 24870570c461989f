#pragma once
// A font description as the settings file stores it ("Font", 92 bytes) and the plug-ins
// receive it; converted to a QFont only at Qt calls.

#include <cstddef>
#include <cstdint>

namespace VRK::UI {

struct LOGFONTW {
    std::int32_t lfHeight = 0;
    std::int32_t lfWidth = 0;
    std::int32_t lfEscapement = 0;
    std::int32_t lfOrientation = 0;
    std::int32_t lfWeight = 0;
    std::uint8_t lfItalic = 0;
    std::uint8_t lfUnderline = 0;
    std::uint8_t lfStrikeOut = 0;
    std::uint8_t lfCharSet = 0;
    std::uint8_t lfOutPrecision = 0;
    std::uint8_t lfClipPrecision = 0;
    std::uint8_t lfQuality = 0;
    std::uint8_t lfPitchAndFamily = 0;
    char16_t lfFaceName[32] = {};

    bool operator==(const LOGFONTW&) const = default;
};
inline constexpr std::size_t kLogFontBytes = 92;
static_assert(sizeof(LOGFONTW) == kLogFontBytes);
static_assert(offsetof(LOGFONTW, lfWeight) == 16);
static_assert(offsetof(LOGFONTW, lfItalic) == 20);
static_assert(offsetof(LOGFONTW, lfPitchAndFamily) == 27);
static_assert(offsetof(LOGFONTW, lfFaceName) == 28);

// The settings' "Font" default, which is also the default font the plug-ins are given.
inline LOGFONTW DefaultSettingsFont()
{
    LOGFONTW font;
    font.lfHeight = -15;
    font.lfWeight = 400;
    font.lfCharSet = 1;
    font.lfOutPrecision = 3;
    font.lfClipPrecision = 2;
    font.lfQuality = 1;
    font.lfPitchAndFamily = 0x22;
    const char16_t face[] = u"Tahoma";
    for (std::size_t i = 0; i + 1 < sizeof face / sizeof face[0]; ++i)
        font.lfFaceName[i] = face[i];
    return font;
}

}  // namespace VRK::UI
