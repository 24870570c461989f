#include "trades/manual_trade_bar.h"

#include <QCloseEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

#include "ui/host_api_table.h"
#include "ui/theme/global_data.h"

namespace VRK::KORV {
namespace {

constexpr int kGridControlId = 1;

bool IsEscape(QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    return static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
}

}  // namespace

CManualTradePane::CManualTradePane(QWidget* parent) : QWidget(parent) {}

void CManualTradePane::SetGrid(CManualTradeGrid* grid)
{
    m_grid = grid;
    PlaceGrid();
}

QColor CManualTradePane::BorderColor()
{
    const std::uint32_t bgr = VRK::UI::globalData.clrBarShadow;
    if (bgr == 0)
        return QColor(160, 160, 160);  // no theme applied yet
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>(bgr >> 8 & 0xFF), static_cast<int>(bgr >> 16 & 0xFF));
}

void CManualTradePane::PlaceGrid()
{
    if (m_grid != nullptr)
        m_grid->setGeometry(1, 1, std::max(0, width() - 2), std::max(0, height() - 2));
}

void CManualTradePane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlaceGrid();
}

void CManualTradePane::paintEvent(QPaintEvent*)
{
    if (m_grid == nullptr)
        return;
    QPainter painter(this);
    painter.setPen(BorderColor());
    const QRect around = m_grid->geometry().adjusted(-1, -1, 0, 0);
    painter.drawRect(around);
}

CManualTradeBar::CManualTradeBar(ManualTradeGridServices services, QWidget* parent) : CKORVUDockingControlBar(parent)
{
    // No close button, docked or floating.
    setFeatures(features() & ~QDockWidget::DockWidgetClosable);
    m_pane = new CManualTradePane(this);
    m_grid = new CManualTradeGrid(std::move(services), m_pane);
    m_grid->SetControlId(kGridControlId);
    m_pane->SetGrid(m_grid);
    setWidget(m_pane);
    setFocusProxy(nullptr);
    m_grid->installEventFilter(this);
    m_grid->OnCreate();
}

CManualTradeBar::~CManualTradeBar() = default;

bool CManualTradeBar::PreTranslateMessage(QKeyEvent* event)
{
    return event != nullptr && event->key() == Qt::Key_Escape;
}

bool CManualTradeBar::event(QEvent* event)
{
    if (IsEscape(event) && PreTranslateMessage(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return CKORVUDockingControlBar::event(event);
}

bool CManualTradeBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid && IsEscape(event) && PreTranslateMessage(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return CKORVUDockingControlBar::eventFilter(watched, event);
}

void CManualTradeBar::closeEvent(QCloseEvent* event)
{
    // The window system's close of the floating bar (its frame's close, Alt+F4) is refused
    // like the close button; the program's own closing still closes it.
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    CKORVUDockingControlBar::closeEvent(event);
}

void CManualTradeBar::focusInEvent(QFocusEvent* event)
{
    CKORVUDockingControlBar::focusInEvent(event);  // reports the bar to the focus history (0)
    if (m_grid != nullptr)
        m_grid->setFocus(event->reason());
}

}  // namespace VRK::KORV
