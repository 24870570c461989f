/*
 * Draws coloured document tabs, carries a tab from one group to another and paints a picture
 * behind an empty group. The bar notices a left-button drag that leaves it and signals the group,
 * which starts a Qt drag holding the page's address. The group that receives the drop looks that
 * address up among the source's pages and emits pageDropped. No page is moved here: that is up to
 * whoever handles the signal.
 */
#include "ui/docking/tab_wnd.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionTab>
#include <QStylePainter>

namespace VRK::UI {

// Built on the first call and kept for the program's life, so the reference stays valid. The
// values carry no alpha; QColor::fromRgb makes them opaque.
const std::vector<QRgb>& DefaultAutoTabColors()
{
    static const std::vector<QRgb> colours = {0x94B4DE, 0x9CCF8C, 0xF7CB6B, 0xC6A2D6,
                                              0xF79E7B, 0x8CC7CE, 0xD6C79C, 0xB5B5B5};
    return colours;
}

// ---- CColourTabBar ------------------------------------------------------------------------

CColourTabBar::CColourTabBar(QWidget* parent) : QTabBar(parent), m_autoColors(DefaultAutoTabColors()) {}

// The colour lives in the tab's data, so it travels with the tab when tabs are reordered. Nothing
// else may use that data slot.
void CColourTabBar::SetTabColour(int index, const QColor& colour)
{
    setTabData(index, colour.isValid() ? QVariant(colour) : QVariant());
    update();
}

QColor CColourTabBar::StoredTabColour(int index) const
{
    const QVariant data = tabData(index);
    return data.canConvert<QColor>() ? data.value<QColor>() : QColor();
}

// The tab's own colour wins. The automatic one goes by position and wraps round: with eight
// colours, index 9 takes the second (9 % 8 = 1), so a moved tab changes its automatic colour. An
// invalid result means the style's plain look.
QColor CColourTabBar::TabColour(int index) const
{
    const QColor stored = StoredTabColour(index);
    if (stored.isValid())
        return stored;
    if (m_autoColor && !m_autoColors.empty())
        return QColor::fromRgb(m_autoColors[static_cast<std::size_t>(index) % m_autoColors.size()]);
    return {};
}

void CColourTabBar::EnableAutoColor(bool enable)
{
    m_autoColor = enable;
    update();
}

void CColourTabBar::SetAutoColors(std::vector<QRgb> colours)
{
    // An empty list brings the default colours back, so it cannot be used to turn automatic
    // colours off; EnableAutoColor does that.
    m_autoColors = colours.empty() ? DefaultAutoTabColors() : std::move(colours);
    update();
}

void CColourTabBar::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    for (int i = 0; i < count(); ++i) {
        QStyleOptionTab option;
        initStyleOption(&option, i);
        // The order matters: the fill would hide the label if drawn after it, and the shape would
        // hide the fill.
        painter.drawControl(QStyle::CE_TabBarTabShape, option);
        const QColor colour = TabColour(i);
        if (colour.isValid()) {
            QColor fill = colour;
            // Tabs in the background are lighter, and their fill stops one pixel short of the
            // bottom, while the current tab's reaches it.
            if (i != currentIndex())
                fill = fill.lighter(120);
            painter.fillRect(option.rect.adjusted(2, 2, -2, i == currentIndex() ? 0 : -1), fill);
        }
        painter.drawControl(QStyle::CE_TabBarTabLabel, option);
    }
}

void CColourTabBar::mousePressEvent(QMouseEvent* event)
{
    m_pressPos = event->position().toPoint();
    // Another button, or a press beside the tabs, stores -1, which keeps mouseMoveEvent from
    // starting a drag.
    m_pressIndex = event->button() == Qt::LeftButton ? tabAt(m_pressPos) : -1;
    QTabBar::mousePressEvent(event);
}

void CColourTabBar::mouseMoveEvent(QMouseEvent* event)
{
    // Off the bar by more than its height: the tab leaves for another group.
    const QPoint pos = event->position().toPoint();
    // Only vertical distance counts: on a bar 30 pixels high, a press at y 10 becomes a drag at y
    // 41. Sideways moves go to the base class, which reorders the tabs.
    if (m_pressIndex >= 0 && (event->buttons() & Qt::LeftButton) && qAbs(pos.y() - m_pressPos.y()) > height()) {
        const int index = m_pressIndex;
        // Cleared before the signal, because the drag runs inside it and further moves must not
        // start a second one.
        m_pressIndex = -1;
        emit tabDragStarted(index);
        return;
    }
    QTabBar::mouseMoveEvent(event);
}

// ---- CVRKPTabWndXML -----------------------------------------------------------------------

CVRKPTabWndXML::CVRKPTabWndXML(QWidget* parent) : QTabWidget(parent), m_bar(new CColourTabBar(this))
{
    // The bar is set first: the closable and movable settings below are passed on to the current
    // bar and would be lost with a replaced one.
    setTabBar(m_bar);
    setDocumentMode(true);
    setTabsClosable(true);
    setMovable(true);
    setAcceptDrops(true);
    m_bar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_bar, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const int index = m_bar->tabAt(pos);
        if (index >= 0)
            emit tabMenuRequested(index, m_bar->mapToGlobal(pos));
    });
    connect(m_bar, &CColourTabBar::tabDragStarted, this, &CVRKPTabWndXML::StartDrag);
}

// Governs both reordering within the bar and, through StartDrag, dragging out to another group.
// Drops from other groups are still taken.
void CVRKPTabWndXML::EnableTabSwap(bool enable)
{
    m_tabSwap = enable;
    setMovable(enable);
}

void CVRKPTabWndXML::SetBackgroundPicture(const QImage& picture, std::function<bool()> whiteTransparent)
{
    m_picture = picture;
    m_clearPicture = QImage();
    m_whiteTransparent = std::move(whiteTransparent);
    // Only pure white goes: the look changes at run time, so both forms are kept.
    if (!m_picture.isNull())
        m_clearPicture = WithoutWhite(m_picture);
    update();
}

// A null picture gives a null result.
QImage WithoutWhite(const QImage& picture)
{
    // Pixel by pixel on this thread: Qt's own conversions split a large picture over its
    // thread pool, for a one-off copy that costs a few milliseconds here.
    QImage clear(picture.size(), QImage::Format_ARGB32);
    if (clear.isNull())
        return clear;
    // The two 32-bit formats are read straight from their scan lines; other formats go through the
    // slower pixel().
    const QImage source =
        picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32 ? picture : QImage();
    for (int y = 0; y < picture.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(clear.scanLine(y));
        const auto* in = source.isNull() ? nullptr : reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = in != nullptr ? in[x] : picture.pixel(x, y);
            // The comparison includes alpha, so a half-transparent white pixel is kept as it is.
            out[x] = pixel == qRgb(255, 255, 255) ? qRgba(255, 255, 255, 0) : pixel;
        }
    }
    return clear;
}

void CVRKPTabWndXML::paintEvent(QPaintEvent* event)
{
    QTabWidget::paintEvent(event);
    // With a page present, or without a picture, the normal painting stands.
    if (count() != 0 || m_picture.isNull())
        return;
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The rule is asked at each painting, so a changed look needs only a repaint.
    const bool clear = m_whiteTransparent && m_whiteTransparent();
    painter.drawImage(rect(), clear ? m_clearPicture : m_picture);
}

void CVRKPTabWndXML::StartDrag(int index)
{
    QWidget* page = widget(index);
    if (page == nullptr || !m_tabSwap)
        return;
    auto* data = new QMimeData;
    // The address travels as decimal text and serves only as an identifier; dropEvent never turns
    // it back into a pointer.
    data->setData(kTabDragMime, QByteArray::number(reinterpret_cast<quintptr>(page)));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(m_bar->grab(m_bar->tabRect(index)));
    // Blocks until the drop or cancel. The page stays in this group meanwhile.
    drag->exec(Qt::MoveAction);
}

void CVRKPTabWndXML::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt reports a null source for a drag from another application, where the address would mean
    // nothing.
    if (event->mimeData()->hasFormat(kTabDragMime) && event->source() != nullptr)
        event->acceptProposedAction();
}

void CVRKPTabWndXML::dropEvent(QDropEvent* event)
{
    // Only pages of this process's groups: the address is matched against the source's.
    auto* source = qobject_cast<CVRKPTabWndXML*>(event->source());
    if (source == nullptr)
        return;
    const auto address = static_cast<quintptr>(event->mimeData()->data(kTabDragMime).toULongLong());
    // A page that has left the source meanwhile is not found, and the drop is then ignored. The
    // source may be this same group.
    for (int i = 0; i < source->count(); ++i) {
        QWidget* page = source->widget(i);
        if (reinterpret_cast<quintptr>(page) == address) {
            event->acceptProposedAction();
            emit pageDropped(page, mapToGlobal(event->position().toPoint()));
            return;
        }
    }
}

}  // namespace VRK::UI
