#include "ui/grid/grid_item_delegate.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>

#include "ui/grid/grid_model.h"
#include "ui/grid/grid_sort_proxy.h"

namespace VRK::UI {

namespace {

constexpr int kFirstQuickChar = ' ';
constexpr int kLastQuickChar = '~';
constexpr char16_t kEllipsis = 0x2026;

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

const CVRKPGridItem* CVRKPGridItemDelegate::ItemOf(const QModelIndex& index) const
{
    if (m_model->IsVirtualMode() || index.model() != m_proxy)
        return nullptr;
    const QModelIndex source = m_proxy->mapToSource(index);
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

void CVRKPGridItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const CVRKPGridItem* item = ItemOf(index);
    // A cell with an image (the connection lamps) needs the style's layout: the quick road
    // draws text only.
    if (item == nullptr || item->check >= 0 || !item->icon.isNull() || option.state.testFlag(QStyle::State_HasFocus)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QWidget* widget = option.widget;
    const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    // The style's own text margin, so both roads put the text in the same place.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = option.rect.adjusted(margin, 0, -margin, 0);
    qreal width = item->text.isEmpty() ? 0 : QuickWidth(item->text, option.font);
    // A text too wide for its cell is cut as the style cuts it; a busy grid with narrow
    // columns otherwise sent every such cell through the style's text layout on every tick.
    QString elided;
    if (width > textRect.width() &&
        (option.textElideMode != Qt::ElideRight || !QuickElide(item->text, option.font, textRect.width(), elided, width)))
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
    if (item->text.isEmpty())
        return;

    const int align = m_model->GetColumnAlign(m_proxy->mapToSource(index).column());
    qreal x = textRect.left();
    if (align == 1)
        x = textRect.left() + textRect.width() - width;
    else if (align == 2)
        x = textRect.left() + (textRect.width() - width) / 2;
    const QFontMetrics metrics = option.fontMetrics;
    const int top = textRect.top() + (textRect.height() - metrics.height()) / 2;

    const QPen pen = painter->pen();
    QColor color = selected
                       ? option.palette.color(group, QPalette::HighlightedText)
                       : (item->textColor.isValid() ? item->textColor : option.palette.color(group, QPalette::Text));
    painter->setPen(color);
    if (!painter->font().isCopyOf(option.font))
        painter->setFont(option.font);
    painter->drawText(QPointF(x, top + metrics.ascent()), elided.isEmpty() ? item->text : elided);
    painter->setPen(pen);
}

}  // namespace VRK::UI
