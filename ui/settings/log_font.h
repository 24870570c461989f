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

}  // namespace VRK::UI
