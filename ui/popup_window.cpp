#include "ui/popup_window.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>

namespace VRK::UI {
namespace {

constexpr int kMargin = 16;
constexpr int kMinimumWidth = 260;
constexpr double kOpaque = 255.0;

}  // namespace

CVRKPPopupWindow::CVRKPPopupWindow(const CVRKPPopupWndParams& params, QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_StyledBackground);
    setWindowOpacity(params.transparency / kOpaque);
    setObjectName(QStringLiteral("CVRKPPopupWindow"));
    setStyleSheet(QStringLiteral("#CVRKPPopupWindow { background: #FFFFE1; border: 1px solid #787878; }"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    m_label = new QLabel(QString::fromStdString(params.text), this);
    m_label->setWordWrap(true);
    layout->addWidget(m_label);
    setMinimumWidth(kMinimumWidth);

    m_closeTimer.setSingleShot(true);
    m_closeTimer.setInterval(params.autoCloseMs);
    connect(&m_closeTimer, &QTimer::timeout, this, &QWidget::close);
}

QString CVRKPPopupWindow::Text() const { return m_label->text(); }

void CVRKPPopupWindow::ShowAtDefaultPosition()
{
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.right() - width() - kMargin, area.bottom() - height() - kMargin);
    }
    show();
    m_closeTimer.start();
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
