#include "ui/window_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace VRK::UI {

QRect FitRectToArea(const QRect& window, const QRect& area)
{
    if (area.isEmpty() || area.contains(window))
        return window;
    QRect fitted = window;
    fitted.setWidth(std::min(window.width(), area.width()));
    fitted.setHeight(std::min(window.height(), area.height()));
    // Right and bottom first, then left and top, so the title bar is the part that stays.
    if (fitted.right() > area.right())
        fitted.moveRight(area.right());
    if (fitted.bottom() > area.bottom())
        fitted.moveBottom(area.bottom());
    if (fitted.left() < area.left())
        fitted.moveLeft(area.left());
    if (fitted.top() < area.top())
        fitted.moveTop(area.top());
    return fitted;
}

void KeepWindowOnScreen(QWidget& window)
{
    if (!window.isWindow())
        return;
    const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect outer = window.frameGeometry();
    const QRect fitted = FitRectToArea(outer, screen->availableGeometry());
    if (fitted == outer)
        return;
    // The borders the window system adds stay as they are; the client area gives way.
    const QRect inner = window.geometry();
    const int extraWidth = outer.width() - inner.width();
    const int extraHeight = outer.height() - inner.height();
    if (fitted.size() != outer.size())
        window.resize(std::max(1, fitted.width() - extraWidth), std::max(1, fitted.height() - extraHeight));
    window.move(fitted.topLeft());
}

}  // namespace VRK::UI
