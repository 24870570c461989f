#include "ui/grid/grid_item_delegate.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>
#include <QVarLengthArray>

#include <cmath>
#include <string>

#include "ui/grid/grid_model.h"
#include "ui/grid/grid_sort_proxy.h"
#include "ui/grid/text_contrast.h"

namespace VRK::UI {

namespace {

constexpr int kFirstQuickChar = ' ';
constexpr int kLastQuickChar = '~';
constexpr char16_t kEllipsis = 0x2026;
// The characters numbers, times and dates are written with: drawn from looked-up glyphs
// when the font shapes them one glyph each at their own advance.
constexpr char16_t kQuickGlyphChars[] = u"0123456789.,-+:/% ";
constexpr qsizetype kMostQuickGlyphs = 64;

// The image's mode and state as the style's road takes them.
QIcon::Mode IconMode(const QStyleOptionViewItem& option)
{
    if (!option.state.testFlag(QStyle::State_Enabled))
        return QIcon::Disabled;
    return option.state.testFlag(QStyle::State_Selected) ? QIcon::Selected : QIcon::Normal;
}

QIcon::State IconState(const QStyleOptionViewItem& option)
{
    return option.state.testFlag(QStyle::State_Open) ? QIcon::On : QIcon::Off;
}

// The model's alignment of a column (0 left, 1 right, 2 centre).
Qt::Alignment AlignmentOf(int align)
{
    const Qt::Alignment horizontal = align == 1 ? Qt::AlignRight : (align == 2 ? Qt::AlignHCenter : Qt::AlignLeft);
    return horizontal | Qt::AlignVCenter;
}

}  // namespace

CVRKPGridItemDelegate::CVRKPGridItemDelegate(CVRKPGridSortProxy* proxy, CVRKPGridModel* model, QObject* parent)
    : QStyledItemDelegate(parent), m_proxy(proxy), m_model(model)
{}

bool CVRKPGridItemDelegate::QuickElide(const QString& text, const QFont& font, qreal available, QString& elided,
                                       qreal& width) const
{
    if (QuickWidth(text, font) < 0 || m_ellipsis <= 0)
        return false;
    qreal used = 0;
    qsizetype keep = 0;
    for (const QChar c : text) {
        const qreal advance = m_advances[c.unicode()];
        if (used + advance + m_ellipsis > available)
            break;
        used += advance;
        ++keep;
    }
    if (keep == 0)
        return false;
    elided.reserve(keep + 1);
    elided = text.left(keep);
    elided += QChar(kEllipsis);
    width = used + m_ellipsis;
    return true;
}

const CVRKPGridItem* CVRKPGridItemDelegate::ItemOf(const QModelIndex& index, int& column) const
{
    if (m_model->IsVirtualMode() || index.model() != m_proxy)
        return nullptr;
    const QModelIndex source = m_proxy->mapToSource(index);
    column = source.column();
    return source.isValid() ? m_model->PeekCell(source.row(), source.column()) : nullptr;
}

qreal CVRKPGridItemDelegate::QuickWidth(const QString& text, const QFont& font) const
{
    if (!m_advancesTaken || (!m_advanceFont.isCopyOf(font) && m_advanceFont != font)) {
        m_advanceFont = font;
        const QFontMetricsF metrics(font);
        for (int c = kFirstQuickChar; c <= kLastQuickChar; ++c)
            m_advances[static_cast<size_t>(c)] = metrics.horizontalAdvance(QChar(c));
        m_ellipsis = metrics.horizontalAdvance(QChar(kEllipsis));
        m_advancesTaken = true;
    }
    qreal width = 0;
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code < kFirstQuickChar || code > kLastQuickChar)
            return -1;
        width += m_advances[code];
    }
    return width;
}

bool CVRKPGridItemDelegate::ImageLayout(const QStyleOptionViewItem& option, const QIcon& icon, int align,
                                        const QStyle* style, QRect& iconRect, QRect& textRect) const
{
    // The table's own arrangement only: the image at the left, the text over the rest.
    if (option.decorationPosition != QStyleOptionViewItem::Left || !option.showDecorationSelected ||
        option.direction != Qt::LeftToRight)
        return false;
    // The style places the image and the text's area as it does for the full road, from a
    // copy without the text: with the decoration shown selected the text's area does not
    // depend on the text, and so the style lays out no text to find it.
    QStyleOptionViewItem layout = option;
    layout.features |= QStyleOptionViewItem::HasDecoration;
    layout.icon = icon;
    const QSize actual = icon.actualSize(option.decorationSize, IconMode(option), IconState(option));
    layout.decorationSize = option.decorationSize.boundedTo(actual);
    layout.displayAlignment = AlignmentOf(align);
    iconRect = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &layout, option.widget);
    const QRect display = style->subElementRect(QStyle::SE_ItemViewItemText, &layout, option.widget);
    if (!option.rect.contains(iconRect) || !option.rect.contains(display))
        return false;  // a column narrower than its image: clipped by the style
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
    textRect = display.adjusted(margin, 0, -margin, 0);
    return true;
}

void CVRKPGridItemDelegate::TakeQuickGlyphs(QPainter* painter) const
{
    m_glyphFont = painter->font();
    m_glyphDpiX = painter->device()->logicalDpiX();
    m_glyphDpiY = painter->device()->logicalDpiY();
    m_glyphsTaken = true;
    m_quickGlyph.reset();
    m_rawFont = QRawFont();
    m_tiles.Reset(QRawFont());
    if (m_glyphFont.underline() || m_glyphFont.overline() || m_glyphFont.strikeOut())
        return;  // drawText draws the lines too
    // A cut number ends in the ellipsis; should the font kern it or shape it otherwise,
    // the cut ones take drawText and the rest keep their glyphs.
    std::u16string withEllipsis(kQuickGlyphChars, std::size(kQuickGlyphChars) - 1);
    withEllipsis += kEllipsis;
    if (!ProbeQuickGlyphs(painter, withEllipsis))
        ProbeQuickGlyphs(painter, std::u16string_view(kQuickGlyphChars, std::size(kQuickGlyphChars) - 1));
}

bool CVRKPGridItemDelegate::ProbeQuickGlyphs(QPainter* painter, std::u16string_view chars) const
{
    // Every ordered pair side by side, and the first character once more at the end, so
    // each character's advance is measured up to the glyph after it.
    QString probe;
    probe.reserve(static_cast<qsizetype>(chars.size() * chars.size() * 2 + 1));
    for (const char16_t first : chars)
        for (const char16_t second : chars) {
            probe += QChar(first);
            probe += QChar(second);
        }
    probe += QChar(chars.front());
    QTextLayout layout(probe, m_glyphFont, painter->device());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid())
        return false;
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1 || runs.front().glyphIndexes().size() != probe.size())
        return false;  // a ligature, or a character from a fallback font
    const QList<quint32> glyphs = runs.front().glyphIndexes();
    const QList<QPointF> positions = runs.front().positions();
    if (positions.front().x() != 0)
        return false;
    std::array<quint32, kQuickGlyphSlots> glyphIndex{};
    std::array<qreal, kQuickGlyphSlots> advance{};
    std::bitset<kQuickGlyphSlots> seen;
    for (qsizetype i = 0; i + 1 < probe.size(); ++i) {
        const size_t slot = QuickGlyphSlot(probe.at(i).unicode());
        const qreal step = positions[i + 1].x() - positions[i].x();
        if (slot >= kQuickGlyphSlots || positions[i].y() != positions.front().y() || glyphs[i] == 0)
            return false;
        if (!seen[slot]) {
            seen[slot] = true;
            glyphIndex[slot] = glyphs[i];
            advance[slot] = step;
        } else if (glyphIndex[slot] != glyphs[i] || advance[slot] != step) {
            return false;  // a pair that kerns
        }
    }
    m_rawFont = runs.front().rawFont();
    m_glyphIndex = glyphIndex;
    m_glyphAdvance = advance;
    m_quickGlyph = seen;
    // The copied road places glyphs on the 1/64 pixel grid drawGlyphRun puts them on.
    m_advancesWhole64 = true;
    for (size_t slot = 0; slot < kQuickGlyphSlots; ++slot) {
        m_glyphAdvance64[slot] = static_cast<int>(std::lround(advance[slot] * 64));
        if (seen[slot] && static_cast<qreal>(m_glyphAdvance64[slot]) != advance[slot] * 64)
            m_advancesWhole64 = false;
    }
    m_tiles.Reset(m_advancesWhole64 ? m_rawFont : QRawFont());
    return true;
}

bool CVRKPGridItemDelegate::DrawQuickGlyphs(QPainter* painter, const QPointF& baseline, const QString& text) const
{
    const qsizetype length = text.size();
    const QTransform& device = painter->deviceTransform();
    // drawText also fills an opaque background and orders a right-to-left painter's text.
    if (length > kMostQuickGlyphs || device.type() > QTransform::TxTranslate ||
        painter->backgroundMode() != Qt::TransparentMode || painter->layoutDirection() != Qt::LeftToRight)
        return false;
    if (!m_glyphsTaken || !(m_glyphFont.isCopyOf(painter->font()) || m_glyphFont == painter->font()) ||
        m_glyphDpiX != painter->device()->logicalDpiX() || m_glyphDpiY != painter->device()->logicalDpiY())
        TakeQuickGlyphs(painter);
    if (m_quickGlyph.none())
        return false;
    QVarLengthArray<quint32, kMostQuickGlyphs> glyphs(length);
    QVarLengthArray<QPointF, kMostQuickGlyphs> positions(length);
    QVarLengthArray<GlyphTileStep, kMostQuickGlyphs> steps(length);
    qreal x = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const size_t slot = QuickGlyphSlot(text.at(i).unicode());
        if (slot >= kQuickGlyphSlots || !m_quickGlyph[slot])
            return false;
        glyphs[i] = m_glyphIndex[slot];
        positions[i] = QPointF(x, 0);
        x += m_glyphAdvance[slot];
        steps[i] = GlyphTileStep{m_glyphIndex[slot], static_cast<std::uint32_t>(slot), m_glyphAdvance64[slot]};
    }
    // drawText starts at the point cut to the 1/64 pixel below it (on the device) and adds
    // whole advances; a glyph run's points are cut one by one. Cut once here, so every
    // glyph lands on the very 1/64 pixel drawText puts it on.
    const qreal deviceX = device.dx() + baseline.x();
    const int startX64 = static_cast<int>(deviceX * 64);
    const qreal startX = static_cast<qreal>(startX64) / 64 - device.dx();
    ++m_glyphPaints;
    const qreal deviceY = device.dy() + baseline.y();
    CGlyphTiles::Result copied = CGlyphTiles::Result::Blend;
    if (m_advancesWhole64 && deviceY == std::trunc(deviceY))
        copied = m_tiles.Draw(painter, startX64, static_cast<int>(deviceY),
                              std::span<const GlyphTileStep>(steps.constData(), static_cast<size_t>(length)));
    if (copied == CGlyphTiles::Result::Drawn)
        return true;
    QGlyphRun run;
    run.setRawFont(m_rawFont);
    run.setRawData(glyphs.constData(), positions.constData(), static_cast<int>(length));
    painter->drawGlyphRun(QPointF(startX, baseline.y()), run);
    if (copied == CGlyphTiles::Result::BlendAndCompare)
        m_tiles.Compare(painter);
    return true;
}

void CVRKPGridItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The style's road keeps the text as readable as the short road does.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        if (option->backgroundBrush.style() != Qt::NoBrush)
            option->palette.setColor(group, QPalette::Text,
                                     ReadableTextColor(option->backgroundBrush.color(),
                                                       option->palette.color(group, QPalette::Text)));
        option->palette.setColor(group, QPalette::HighlightedText,
                                 ReadableTextColor(option->palette.color(group, QPalette::Highlight),
                                                   option->palette.color(group, QPalette::HighlightedText)));
    }
}

void CVRKPGridItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    int column = -1;
    const CVRKPGridItem* item = ItemOf(index, column);
    if (!m_shortRoad || item == nullptr || item->check >= 0 || option.state.testFlag(QStyle::State_HasFocus)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QWidget* widget = option.widget;
    const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    const int align = m_model->GetColumnAlign(column);
    // The style's own text margin, so both roads put the text in the same place.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    QRect textRect = option.rect.adjusted(margin, 0, -margin, 0);
    // A cell with an image (the connection lamps, the change arrows) draws the image where
    // the style puts it and its text in the rest.
    QRect iconRect;
    if (!item->icon.isNull() && !ImageLayout(option, item->icon, align, style, iconRect, textRect)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The cell's text is made here, for the cells that are shown.
    const QString& text = item->Text();
    qreal width = text.isEmpty() ? 0 : QuickWidth(text, option.font);
    // A text too wide for its cell is cut as the style cuts it; a busy grid with narrow
    // columns otherwise sent every such cell through the style's text layout on every tick.
    QString elided;
    if (width > textRect.width() &&
        (option.textElideMode != Qt::ElideRight || !QuickElide(text, option.font, textRect.width(), elided, width)))
        width = -1;
    if (width < 0) {
        QStyledItemDelegate::paint(painter, option, index);  // laid out and elided by the style
        return;
    }
    ++m_shortPaints;

    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QPalette::ColorGroup group = !option.state.testFlag(QStyle::State_Enabled) ? QPalette::Disabled
                                       : option.state.testFlag(QStyle::State_Active) ? QPalette::Normal
                                                                                     : QPalette::Inactive;
    if (selected)
        painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
    else if (item->backColor.isValid())
        painter->fillRect(option.rect, item->backColor);
    if (!iconRect.isNull())
        item->icon.paint(painter, iconRect, option.decorationAlignment, IconMode(option), IconState(option));
    if (text.isEmpty())
        return;

    qreal x = textRect.left();
    if (align == 1)
        x = textRect.left() + textRect.width() - width;
    else if (align == 2)
        x = textRect.left() + (textRect.width() - width) / 2;
    // The line's measures, asked again only for other metrics (another font or device).
    if (!m_lineMetricsTaken || !(m_lineMetrics == option.fontMetrics)) {
        m_lineMetrics = option.fontMetrics;
        m_lineAscent = m_lineMetrics.ascent();
        m_lineHeight = m_lineMetrics.height();
        m_lineMetricsTaken = true;
    }
    const int ascent = m_lineAscent;
    const int top = textRect.top() + (textRect.height() - m_lineHeight) / 2;

    QColor color = selected
                       ? option.palette.color(group, QPalette::HighlightedText)
                       : (item->textColor.isValid() ? item->textColor : option.palette.color(group, QPalette::Text));
    if (selected)
        color = ReadableTextColor(option.palette.color(group, QPalette::Highlight), color);
    else if (item->backColor.isValid())
        color = ReadableTextColor(item->backColor, color);
    // Text takes only the pen's colour. The pen is left at the text's colour for the next
    // cell, which most often has the same: a view's painting sets its own pen for whatever
    // else it draws (the grid lines, the style's cells), and setting and restoring the pen
    // for every cell was a good part of painting it.
    const QPen& current = painter->pen();
    if (current.style() != Qt::SolidLine || current.brush().style() != Qt::SolidPattern || current.color() != color)
        painter->setPen(color);
    if (!painter->font().isCopyOf(option.font))
        painter->setFont(option.font);
    const QPointF baseline(x, top + ascent);
    const QString& shown = elided.isEmpty() ? text : elided;
    if (!DrawQuickGlyphs(painter, baseline, shown))
        painter->drawText(baseline, shown);
}

}  // namespace VRK::UI
