#include "ui/grid/glyph_tiles.h"

#include <QGlyphRun>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace VRK::UI {

namespace {

constexpr int kPhases = 64;  // a glyph's pen is placed to 1/64 pixel
// Pairs of colours kept at once; more (a sheet flashing many colours) start the cache over.
constexpr std::size_t kMostPalettes = 16;
constexpr std::size_t kMostSteps = 64;  // glyphs of one text
constexpr int kBlockPixels = 8;         // a glyph's rows are copied in blocks of this many pixels
constexpr int kMaxInk = 64;             // the widest glyph picture, in pixels
constexpr int kLeastMargin = 4;         // pixels round a glyph's picture in which ink rules it out

int FloorDiv(int value, int by) { return value >= 0 ? value / by : -((-value + by - 1) / by); }

// The 32-bit formats whose opaque pixels read the same, which a copy of opaque pixels
// fills exactly.
bool CopyableFormat(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

// The image the painter draws into, for a raster painter on an image (a widget's backing
// store, a pixmap); null otherwise.
const QImage* DeviceImage(QPainter* painter)
{
    QPaintEngine* engine = painter->paintEngine();
    if (engine == nullptr || engine->type() != QPaintEngine::Raster || engine->paintDevice() == nullptr ||
        engine->paintDevice()->devType() != QInternal::Image)
        return nullptr;
    return static_cast<const QImage*>(engine->paintDevice());
}

// The device's offset of the painter's coordinates, when that is a whole-pixel shift.
bool WholeShift(const QPainter* painter, int& dx, int& dy)
{
    const QTransform& device = painter->deviceTransform();
    if (device.type() > QTransform::TxTranslate || device.dx() != std::trunc(device.dx()) ||
        device.dy() != std::trunc(device.dy()))
        return false;
    dx = static_cast<int>(device.dx());
    dy = static_cast<int>(device.dy());
    return true;
}

}  // namespace

// A glyph at one phase blended onto the palette's colour: the columns its ink reaches,
// counted from its pen's pixel, the line's rows high. Unusable when its ink reaches above
// or below the line.
struct CGlyphTiles::Tile {
    bool usable = false;
    int inkLeft = 0;
    int inkRight = 0;  // past the last column; inkLeft when the glyph leaves no ink
    int inkTop = 0;    // the rows its ink reaches, from the line's top
    int inkBottom = 0;
    int stride = 0;    // the ink's width rounded up to whole blocks, filled out with the colour
    std::vector<quint32> pixels;  // stride by the line's rows
};

// One text colour on one background colour, for one kind of device in one format.
struct CGlyphTiles::Palette {
    enum class Check { Pending, Passed, Failed };
    QColor pen;
    QRgba64 penKey{};
    std::uint32_t back = 0;
    QImage::Format format = QImage::Format_Invalid;
    int deviceType = 0;
    QPainter::RenderHints hints;
    Check check = Check::Pending;
    std::vector<std::unique_ptr<Tile>> tiles;  // by slot and phase, made when first drawn
};

CGlyphTiles::CGlyphTiles() = default;
CGlyphTiles::~CGlyphTiles() = default;

void CGlyphTiles::Reset(const QRawFont& font)
{
    m_font = font;
    m_palettes.clear();
    m_comparing = nullptr;
    m_above = font.isValid() ? static_cast<int>(std::ceil(font.ascent())) + 1 : 0;
    m_below = font.isValid() ? static_cast<int>(std::ceil(font.descent())) + 1 : 0;
}

CGlyphTiles::Palette* CGlyphTiles::FindPalette(QPainter* painter, std::uint32_t back, QImage::Format format,
                                               int deviceType)
{
    const QColor& pen = painter->pen().color();
    const QRgba64 penKey = pen.rgba64();
    const QPainter::RenderHints hints = painter->renderHints();
    for (const auto& palette : m_palettes)
        if (palette->back == back && palette->penKey == penKey && palette->format == format &&
            palette->deviceType == deviceType && palette->hints == hints)
            return palette.get();
    if (m_palettes.size() >= kMostPalettes) {
        m_palettes.clear();
        m_comparing = nullptr;
    }
    auto palette = std::make_unique<Palette>();
    palette->pen = pen;
    palette->penKey = penKey;
    palette->back = back;
    palette->format = format;
    palette->deviceType = deviceType;
    palette->hints = hints;
    m_palettes.push_back(std::move(palette));
    return m_palettes.back().get();
}

const CGlyphTiles::Tile* CGlyphTiles::TileFor(Palette& palette, const GlyphTileStep& step, int phase)
{
    const std::size_t key = static_cast<std::size_t>(step.slot) * kPhases + static_cast<std::size_t>(phase);
    if (key >= palette.tiles.size())
        palette.tiles.resize(key + 1);
    if (palette.tiles[key] != nullptr)
        return palette.tiles[key].get();
    palette.tiles[key] = std::make_unique<Tile>();
    Tile& tile = *palette.tiles[key];
    const int rows = m_above + m_below;
    // Blended as the device blends it, onto the colour, with a margin all round: ink found in
    // the margin's rows above or below the line, or at its outer edge, rules the glyph out.
    const int margin = std::max(kLeastMargin, rows / 4);
    const int advance = FloorDiv(phase + step.advance64, kPhases);
    if (advance < 0 || advance + 2 * margin > kMaxInk)
        return &tile;
    QImage picture(advance + 2 * margin, rows + 2 * margin, palette.format);
    picture.fill(palette.back);
    {
        QPainter painter(&picture);
        painter.setRenderHints(palette.hints);
        painter.setPen(palette.pen);
        QGlyphRun run;
        run.setRawFont(m_font);
        const quint32 glyph = step.glyph;
        const QPointF origin(0, 0);
        run.setRawData(&glyph, &origin, 1);
        painter.drawGlyphRun(QPointF(margin + static_cast<qreal>(phase) / kPhases, margin + m_above), run);
    }
    const int pictureWidth = picture.width();
    int inkLeft = pictureWidth, inkRight = 0, inkTop = picture.height(), inkBottom = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(picture.constScanLine(y));
        const bool inside = y >= margin && y < margin + rows;
        for (int x = 0; x < pictureWidth; ++x)
            if (line[x] != palette.back) {
                if (!inside || x == 0 || x + 1 == pictureWidth)
                    return &tile;  // ink off the line: blended, never copied
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x + 1);
                inkTop = std::min(inkTop, y);
                inkBottom = y + 1;
            }
    }
    if (inkRight <= inkLeft) {
        inkLeft = inkRight = margin;
        inkTop = inkBottom = margin;
    }
    tile.inkLeft = inkLeft - margin;
    tile.inkRight = inkRight - margin;
    tile.inkTop = inkTop - margin;
    tile.inkBottom = inkBottom - margin;
    const int width = inkRight - inkLeft;
    tile.stride = (width + kBlockPixels - 1) / kBlockPixels * kBlockPixels;
    tile.pixels.assign(static_cast<std::size_t>(tile.stride) * static_cast<std::size_t>(rows), palette.back);
    for (int y = 0; y < rows && width > 0; ++y)  // a space has no ink and no pixels to copy
        std::memcpy(tile.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(tile.stride),
                    reinterpret_cast<const quint32*>(picture.constScanLine(margin + y)) + inkLeft,
                    static_cast<std::size_t>(width) * sizeof(quint32));
    tile.usable = true;
    return &tile;
}

CGlyphTiles::Result CGlyphTiles::Draw(QPainter* painter, int x64, int baseline, std::span<const GlyphTileStep> steps)
{
    m_comparing = nullptr;
    const QImage* device = DeviceImage(painter);
    int dx = 0, dy = 0;
    if (device == nullptr || !m_font.isValid() || steps.empty() || steps.size() > kMostSteps ||
        !CopyableFormat(device->format()) || painter->compositionMode() != QPainter::CompositionMode_SourceOver ||
        painter->opacity() != 1.0 || painter->pen().style() == Qt::NoPen ||
        painter->pen().brush().style() != Qt::SolidPattern ||
        !WholeShift(painter, dx, dy))
        return Result::Blend;
    const int rows = m_above + m_below;
    const int top = baseline - m_above;
    const int start = FloorDiv(x64, kPhases);
    if (start < 0 || top < 0 || start >= device->width() || top + rows > device->height())
        return Result::Blend;
    // The colour under the text, to be checked below over all the text's ink reaches.
    const std::uint32_t back = reinterpret_cast<const quint32*>(device->constScanLine(top))[start];
    if (qAlpha(back) != 0xff)
        return Result::Blend;
    Palette* palette = FindPalette(painter, back, device->format(), painter->device()->devType());
    if (palette->check == Palette::Check::Failed)
        return Result::Blend;
    // Each glyph's ink, in device columns; two glyphs whose ink meets in one column are
    // blended, as each blends into the other's pixels.
    std::array<const Tile*, kMostSteps> tiles{};
    std::array<int, kMostSteps> inkAt{};
    int left = device->width(), right = 0;
    int inkTop = rows, inkBottom = 0;
    int pen64 = x64;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const int column = FloorDiv(pen64, kPhases);
        const Tile* tile = TileFor(*palette, steps[i], pen64 - column * kPhases);
        pen64 += steps[i].advance64;
        if (!tile->usable)
            return Result::Blend;
        tiles[i] = tile;
        inkAt[i] = column + tile->inkLeft;
        if (tile->inkRight == tile->inkLeft)
            continue;
        if (inkAt[i] < right)
            return Result::Blend;
        left = std::min(left, inkAt[i]);
        right = column + tile->inkRight;
        inkTop = std::min(inkTop, tile->inkTop);
        inkBottom = std::max(inkBottom, tile->inkBottom);
    }
    if (right <= left)
        return Result::Drawn;  // nothing but blanks: nothing to draw
    if (left < 0 || right > device->width())
        return Result::Blend;
    // Only the ink's rectangle is copied: blending leaves the rest as it is.
    const int width = right - left;
    const int height = inkBottom - inkTop;
    const int firstRow = top + inkTop;
    // The whole of it one opaque colour: blending leaves there the glyphs blended onto that
    // colour alone.
    if (m_backRow.size() < static_cast<std::size_t>(width) || m_backRow.front() != back)
        m_backRow.assign(std::max(m_backRow.size(), static_cast<std::size_t>(width)), back);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(quint32);
    const uchar* deviceBits = device->constBits();
    const auto deviceLine = static_cast<std::size_t>(device->bytesPerLine());
    for (int y = firstRow; y < firstRow + height; ++y)
        if (std::memcmp(deviceBits + static_cast<std::size_t>(y) * deviceLine + static_cast<std::size_t>(left) * 4,
                        m_backRow.data(), rowBytes) != 0)
            return Result::Blend;
    // Room for the last glyph's last block past the text.
    if (m_strip.width() < width + kMaxInk || m_strip.height() < height)
        m_strip = QImage(std::max(width + kMaxInk, m_strip.width()), std::max(height, m_strip.height()),
                         QImage::Format_RGB32);
    uchar* stripBits = m_strip.bits();
    const auto stripLine = static_cast<std::size_t>(m_strip.bytesPerLine());
    // Left to right, each glyph's rows in whole blocks of pixels: what a block writes past the
    // glyph's ink is the colour (or is written over by the glyphs after it). Only the columns
    // no block reaches (a wide gap, a blank) are filled with the colour first.
    std::array<std::pair<int, int>, kMostSteps + 1> gaps{};
    std::size_t gapCount = 0;
    int covered = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (tiles[i]->stride == 0)
            continue;
        const int at = inkAt[i] - left;
        if (at > covered)
            gaps[gapCount++] = {covered, at};
        covered = std::max(covered, at + tiles[i]->stride);
    }
    if (covered < width)
        gaps[gapCount++] = {covered, width};
    for (std::size_t g = 0; g < gapCount; ++g)
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<quint32*>(stripBits + static_cast<std::size_t>(y) * stripLine);
            std::fill(line + gaps[g].first, line + gaps[g].second, back);
        }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Tile& tile = *tiles[i];
        const quint32* from = tile.pixels.data() + static_cast<std::size_t>(inkTop * tile.stride);
        uchar* to = stripBits + static_cast<std::size_t>(inkAt[i] - left) * sizeof(quint32);
        if (tile.stride == kBlockPixels) {
            for (int y = 0; y < height; ++y, from += kBlockPixels, to += stripLine)
                std::memcpy(to, from, kBlockPixels * sizeof(quint32));
            continue;
        }
        for (int y = 0; y < height; ++y, from += tile.stride, to += stripLine)
            for (int block = 0; block < tile.stride; block += kBlockPixels)
                std::memcpy(to + static_cast<std::size_t>(block) * sizeof(quint32), from + block,
                            kBlockPixels * sizeof(quint32));
    }
    if (palette->check == Palette::Check::Pending) {
        m_comparing = palette;
        m_compareArea = QRect(left, firstRow, width, height);
        return Result::BlendAndCompare;
    }
    painter->drawImage(QPointF(left - dx, firstRow - dy), m_strip, QRectF(0, 0, width, height));
    ++m_copies;
    return Result::Drawn;
}

void CGlyphTiles::Compare(QPainter* painter)
{
    Palette* palette = m_comparing;
    m_comparing = nullptr;
    const QImage* device = DeviceImage(painter);
    if (palette == nullptr || device == nullptr || painter->hasClipping())
        return;
    // Only a text blended whole says anything: a clipped one left old pixels standing.
    const QRect& area = m_compareArea;
    const QRegion clip = painter->paintEngine()->systemClip();
    if (!clip.isEmpty() && clip.intersected(area) != QRegion(area))
        return;
    for (int y = 0; y < area.height(); ++y)
        if (std::memcmp(reinterpret_cast<const quint32*>(device->constScanLine(area.top() + y)) + area.left(),
                        m_strip.constScanLine(y), static_cast<std::size_t>(area.width()) * sizeof(quint32)) != 0) {
            palette->check = Palette::Check::Failed;
            return;
        }
    palette->check = Palette::Check::Passed;
}

}  // namespace VRK::UI
