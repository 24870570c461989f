#pragma once
// How a grid cell paints: its background, and its text in one line at the column's
// alignment, read straight from the row store. A busy grid repaints every visible cell
// many times a second, so the common cell takes the short road (no text layout, no
// variants, text that does not fit cut with an ellipsis as the style cuts it; an image where
// the style puts it); cells with a check box or the focus frame take the style's full road.
// On a cell's own colour or the selection's, the text is kept readable on both roads.

#include <QFontMetrics>
#include <QRawFont>
#include <QStyledItemDelegate>

#include <array>
#include <bitset>
#include <string_view>

#include "ui/grid/glyph_tiles.h"

namespace VRK::UI {

class CVRKPGridModel;
class CVRKPGridSortProxy;
struct CVRKPGridItem;

// Thread: the UI thread's; no lock.
class CVRKPGridItemDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    CVRKPGridItemDelegate(CVRKPGridSortProxy* proxy, CVRKPGridModel* model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Text drawn on a cell's own colour, or on the selection's, is chosen to stay readable
    // against it (ReadableTextColor); on either road the same.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

    // How many cells took the short road (for tests).
    long long ShortPaints() const { return m_shortPaints; }
    // How many texts were drawn from looked-up glyphs, unshaped (for tests).
    long long GlyphPaints() const { return m_glyphPaints; }
    // How many of those were copied from glyphs blended before onto the cell's colour (for tests).
    long long TilePaints() const { return m_tiles.Copies(); }
    // Off: every cell takes the style's road (to compare the two roads' pictures).
    void SetShortRoad(bool on) { m_shortRoad = on; }
    // The text cut at the right with an ellipsis to fit the width, as the style elides it,
    // from the font's per-character advances; false (text untouched) when a character is
    // outside the table or not even one character fits before the ellipsis.
    bool QuickElide(const QString& text, const QFont& font, qreal available, QString& elided, qreal& width) const;

private:
    // The text's width from per-character advances, or -1 when a character is outside the
    // table (the text is then measured and laid out by the style).
    qreal QuickWidth(const QString& text, const QFont& font) const;
    // The row store's cell behind the index, and its column in the store.
    const CVRKPGridItem* ItemOf(const QModelIndex& index, int& column) const;
    // Draws the text with its baseline's left end at the point from glyphs looked up per
    // character, where shaping in the painter's font is known to give one glyph per
    // character at that character's own advance (digits, signs, separators); false (nothing
    // drawn) for any other text, which drawText then shapes.
    bool DrawQuickGlyphs(QPainter* painter, const QPointF& baseline, const QString& text) const;
    // Shapes every pair of the quick characters once in the painter's font and keeps their
    // glyphs and advances when no pair kerns, joins or falls back to another font.
    void TakeQuickGlyphs(QPainter* painter) const;
    // Takes the glyphs of those characters when the font shapes each pair of them one glyph
    // each at its own advance; false, keeping what was taken before, when it does not.
    bool ProbeQuickGlyphs(QPainter* painter, std::u16string_view chars) const;
    // The ASCII characters by code and the ellipsis after them; kQuickGlyphSlots for others.
    static constexpr size_t kQuickGlyphSlots = 0x81;
    static constexpr size_t QuickGlyphSlot(char16_t code)
    {
        return code < 0x80 ? code : code == 0x2026 ? 0x80 : kQuickGlyphSlots;
    }
    // Where the style puts a cell's image and the area its text is drawn in; false for a
    // layout the short road does not copy (the cell then takes the style's road).
    bool ImageLayout(const QStyleOptionViewItem& option, const QIcon& icon, int align, const QStyle* style,
                     QRect& iconRect, QRect& textRect) const;

    CVRKPGridSortProxy* m_proxy;
    CVRKPGridModel* m_model;
    // Advances of the printable ASCII characters, by code, in the font they were taken for.
    mutable QFont m_advanceFont;
    mutable std::array<qreal, 0x80> m_advances{};
    mutable qreal m_ellipsis = 0;  // the advance of "\u2026"
    mutable bool m_advancesTaken = false;
    // The text line's ascent and height in the metrics they were taken from.
    mutable QFontMetrics m_lineMetrics{QFont()};
    mutable int m_lineAscent = 0;
    mutable int m_lineHeight = 0;
    mutable bool m_lineMetricsTaken = false;
    mutable long long m_shortPaints = 0;
    mutable long long m_glyphPaints = 0;
    // The quick characters' glyphs and advances, by code, in the font and resolution they
    // were shaped for.
    mutable QFont m_glyphFont;
    mutable int m_glyphDpiX = 0;
    mutable int m_glyphDpiY = 0;
    mutable bool m_glyphsTaken = false;
    mutable QRawFont m_rawFont;
    mutable std::array<quint32, kQuickGlyphSlots> m_glyphIndex{};
    mutable std::array<qreal, kQuickGlyphSlots> m_glyphAdvance{};
    mutable std::array<int, kQuickGlyphSlots> m_glyphAdvance64{};  // the same in 1/64 pixels
    mutable bool m_advancesWhole64 = false;  // every advance a whole number of 1/64 pixels
    mutable CGlyphTiles m_tiles;
    mutable std::bitset<kQuickGlyphSlots> m_quickGlyph;
    bool m_shortRoad = true;
};

}  // namespace VRK::UI
