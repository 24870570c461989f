/*
 * Shows small toasts that close themselves and keeps the ones at the default place in one column.
 * A show method sizes the window, places it, shows it and starts the close timer; the timer or a
 * click leads to close(), and closing deletes the window. The destructor then takes a stacked
 * toast out of the shared list and lays the rest out again. Colours live in one array that
 * painting reads directly and ApplyColors passes on to the label. The list has no lock, so all of
 * this belongs on one thread.
 */
#include "ui/popup_window.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include <algorithm>

namespace VRK::UI {
namespace {

constexpr int kMargin = 16;
constexpr int kGap = 6;
constexpr int kMinimumWidth = 260;
constexpr int kAccentHeight = 3;
constexpr double kOpaque = 255.0;

// The toast's own look before a theme.
const std::array<QColor, 6> kOwnColors{QColor(0, 0, 0),          QColor(0x78, 0x78, 0x78), QColor(0xFF, 0xFF, 0xE1),
                                       QColor(0xFF, 0xFF, 0xE1), QColor(0xFF, 0xFF, 0xE1), QColor(0x78, 0x78, 0x78)};

// The toasts shown now, stacked up the one screen. Process-wide: a toast may come from any
// window of the program or from a plug-in's export call, none of which holds the others.
QList<QPointer<CVRKPPopupWindow>>& Stack()
{
    static QList<QPointer<CVRKPPopupWindow>> stack;
    return stack;
}

}  // namespace

QColor ColorFromColorRef(std::int32_t colorRef)
{
    // The cast makes the shifts work on an unsigned value. Red sits in the low byte, so 0xE1FFFF
    // gives red 0xFF, green 0xFF and blue 0xE1.
    const auto v = static_cast<std::uint32_t>(colorRef);
    return QColor(static_cast<int>(v & 0xFFu), static_cast<int>((v >> 8) & 0xFFu), static_cast<int>((v >> 16) & 0xFFu));
}

CVRKPPopupWindow::CVRKPPopupWindow(const CVRKPPopupWndParams& params, QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_colors(kOwnColors)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowOpacity(params.transparency / kOpaque);
    setObjectName(QStringLiteral("CVRKPPopupWindow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin + kAccentHeight, kMargin, kMargin);
    m_label = new QLabel(QString::fromStdString(params.text), this);
    m_label->setWordWrap(true);
    layout->addWidget(m_label);
    setMinimumWidth(kMinimumWidth);
    ApplyColors();

    m_closeTimer.setSingleShot(true);
    // A negative time becomes 0, which StartCloseTimer takes as no timer at all.
    m_closeTimer.setInterval(std::max(0, params.autoCloseMs));
    connect(&m_closeTimer, &QTimer::timeout, this, &QWidget::close);
}

CVRKPPopupWindow::~CVRKPPopupWindow()
{
    if (m_stacked) {
        // A QPointer to this window is not yet null while this body runs, so the entry is removed
        // by hand; otherwise Restack would still reserve its place.
        Stack().removeAll(QPointer<CVRKPPopupWindow>(this));
        Stack().removeAll(QPointer<CVRKPPopupWindow>());
        Restack();
    }
}

void CVRKPPopupWindow::SetCustomTheme(const PopupTheme& theme)
{
    for (std::size_t i = 0; i < theme.Colors.size(); ++i) {
        // The marker has to be caught before the conversion, which would turn -1 into white.
        if (theme.Colors[i] != PopupTheme::kDefault)
            m_colors[i] = ColorFromColorRef(theme.Colors[i]);
    }
    ApplyColors();
}

void CVRKPPopupWindow::ApplyColors()
{
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, m_colors[PopupTheme::Text]);
    m_label->setPalette(palette);
    update();
}

QString CVRKPPopupWindow::Text() const { return m_label->text(); }

QList<CVRKPPopupWindow*> CVRKPPopupWindow::StackedWindows()
{
    QList<CVRKPPopupWindow*> out;
    for (const auto& w : Stack()) {
        if (w)
            out.append(w.data());
    }
    return out;
}

void CVRKPPopupWindow::Restack()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    // The column is laid out from the bottom up. With an area 1040 high starting at 0, bottom
    // starts at 1023; a toast 60 high gets its top at 963 and leaves 957 for the next.
    int bottom = area.bottom() - kMargin;
    for (const auto& w : Stack()) {
        if (!w)
            continue;
        w->move(area.right() - w->width() - kMargin, bottom - w->height());
        bottom -= w->height() + kGap;
    }
}

void CVRKPPopupWindow::StartCloseTimer()
{
    // A zero interval would fire at once, so the timer stays idle. Showing the window again
    // restarts a running timer with the full time.
    if (m_closeTimer.interval() > 0)
        m_closeTimer.start();
}

void CVRKPPopupWindow::ShowAtDefaultPosition()
{
    adjustSize();
    // A repeated call keeps the toast's place instead of entering it twice. Restack reads the
    // height, so adjustSize has to come before it.
    if (!m_stacked) {
        m_stacked = true;
        Stack().append(QPointer<CVRKPPopupWindow>(this));
    }
    Restack();
    show();
    StartCloseTimer();
}

void CVRKPPopupWindow::ShowCentredOver(const QWidget* window)
{
    adjustSize();
    QRect over;
    if (window != nullptr)
        over = window->frameGeometry();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        over = screen->availableGeometry();
    move(over.center() - QPoint(width() / 2, height() / 2));
    show();
    StartCloseTimer();
}

void CVRKPPopupWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect r = rect();
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, m_colors[PopupTheme::BackgroundTop]);
    fill.setColorAt(1, m_colors[PopupTheme::BackgroundBottom]);
    painter.fillRect(r, fill);
    painter.fillRect(QRect(r.left(), r.top(), r.width(), kAccentHeight), m_colors[PopupTheme::Accent]);
    painter.setPen(m_colors[PopupTheme::Border]);
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    // The close mark: a click anywhere closes the toast.
    painter.setPen(QPen(m_colors[PopupTheme::CloseMark], 1.5));
    // In a toast 260 wide the mark spans x 246 to 252 and y 8 to 14, which lies in the margins
    // around the label.
    const QRect mark(r.right() - 13, r.top() + kAccentHeight + 5, 7, 7);
    painter.drawLine(mark.topLeft(), mark.bottomRight());
    painter.drawLine(mark.topRight(), mark.bottomLeft());
}

void CVRKPPopupWindow::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    close();
}

CVRKPPopupWindow* ShowPopupNotification(int milliseconds, const std::string& text)
{
    CVRKPPopupWndParams params;
    params.text = text;
    params.autoCloseMs = milliseconds;
    auto* window = new CVRKPPopupWindow(params);
    window->ShowAtDefaultPosition();
    return window;
}

}  // namespace VRK::UI
