#pragma once
// Number text on one solid colour drawn by copying pixels instead of blending glyphs. Each
// quick glyph is blended once onto the colour, per text colour and per 1/64 pixel phase, and
// a text is then its glyphs' pictures side by side, copied into the device in one piece. A
// busy sheet repaints thousands of numbers a second, and blending each glyph's coverage into
// the device was the largest part of painting them.
//
// The copy is taken only where it gives the very pixels blending gives: the text's line is
// one opaque colour before the text is drawn, every glyph's ink lies inside its own advance
// (so no two glyphs share a pixel), and the first text of each pair of colours is blended
// and compared with its copy (a screen may render glyphs otherwise than an image does).

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRawFont>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class QPainter;

namespace VRK::UI {

// One glyph of a text: its index in the raw font, its slot in the caller's table of quick
// characters, and its advance in 1/64 pixels.
struct GlyphTileStep {
    quint32 glyph = 0;
    std::uint32_t slot = 0;
    int advance64 = 0;
};

// Thread: the UI thread's (owned by a grid delegate); no lock.
class CGlyphTiles {
public:
    CGlyphTiles();
    ~CGlyphTiles();

    // Forgets every picture; the glyphs now come from this font.
    void Reset(const QRawFont& font);

    enum class Result {
        Drawn,            // copied: nothing more to do
        Blend,            // the caller draws the text itself
        BlendAndCompare,  // the caller draws the text itself, then calls Compare
    };
    // Copies the text whose first pen position is x64 (1/64 device pixels) on the device
    // baseline, when the copy is known to look as the blended text does.
    Result Draw(QPainter* painter, int x64, int baseline, std::span<const GlyphTileStep> steps);
    // After the caller blended the text Draw answered BlendAndCompare for: whether the copy
    // gives the same pixels decides for every later text in those colours.
    void Compare(QPainter* painter);

    // How many texts were copied (for tests).
    long long Copies() const { return m_copies; }

private:
    struct Tile;
    struct Palette;
    Palette* FindPalette(QPainter* painter, std::uint32_t back, QImage::Format format, int deviceType);
    const Tile* TileFor(Palette& palette, const GlyphTileStep& step, int phase);

    QRawFont m_font;
    int m_above = 0;  // rows of the line above the baseline
    int m_below = 0;  // and from the baseline down
    std::vector<std::unique_ptr<Palette>> m_palettes;
    QImage m_strip;                 // the text put together, copied into the device
    std::vector<quint32> m_backRow;  // a row of the colour under the text
    // The text waiting for Compare: its palette and where it lies on the device.
    Palette* m_comparing = nullptr;
    QRect m_compareArea;
    long long m_copies = 0;
};

}  // namespace VRK::UI
