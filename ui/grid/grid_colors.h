#pragma once
// The grid colour theme record: the colour set the visual managers fill, followed by the
// component's further entries, 420 bytes in all. The quote-watch grid reads and changes
// entries of it by byte offset, so the layout is fixed.

#include <cstddef>
#include <cstdint>

namespace VRK::UI {

// Colours are COLORREF values (0x00BBGGRR); 0xFFFFFFFF means none (the default is used).
inline constexpr std::uint32_t kNoGridColor = 0xFFFFFFFFu;

struct GridColorBlock {
    std::uint32_t background = kNoGridColor;
    std::uint32_t text = kNoGridColor;
    std::uint32_t gradient = kNoGridColor;
    std::uint32_t gradientAngle = 0;
    std::uint32_t border = kNoGridColor;
};
static_assert(sizeof(GridColorBlock) == 20);

// Thread: a value record; no sharing.
struct GridColors {
    std::uint32_t background = kNoGridColor;
    std::uint32_t text = kNoGridColor;
    std::uint32_t third = kNoGridColor;
    // Block 1 the rows, block 6 the header, block 7 the selected header.
    GridColorBlock blocks[8];
    std::uint32_t horizontalLine = kNoGridColor;
    std::uint32_t verticalLine = kNoGridColor;
    std::uint32_t reserved = kNoGridColor;
    // The selection's own block.
    GridColorBlock selection;
    std::uint32_t rest[54] = {};
};
static_assert(sizeof(GridColors) == 420);
static_assert(offsetof(GridColors, background) == 0);
static_assert(offsetof(GridColors, text) == 4);
static_assert(offsetof(GridColors, blocks) == 12);
static_assert(offsetof(GridColors, blocks) + 5 * sizeof(GridColorBlock) == 112);      // header background
static_assert(offsetof(GridColors, blocks) + 6 * sizeof(GridColorBlock) + 4 == 136);  // selected header text
static_assert(offsetof(GridColors, horizontalLine) == 172);
static_assert(offsetof(GridColors, selection) == 184);

// The copy the grid applies: the selected header (block 7) takes the header's (block 6)
// background and border, so a clicked header does not flash in another colour.
inline GridColors PrepareGridColors(const GridColors& colors)
{
    GridColors copy = colors;
    copy.blocks[6].background = copy.blocks[5].background;
    copy.blocks[6].border = copy.blocks[5].border;
    return copy;
}

}  // namespace VRK::UI
