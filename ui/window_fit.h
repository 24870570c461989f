#pragma once
// Keeps a dialog wholly on its screen: one larger than the screen's free area is made to
// fit it, and one that sticks out is moved back in. Screens as small as 1024x768 show every
// dialog whole, whatever size its page asked for or wherever it was last left.

#include <QRect>

class QWidget;

namespace VRK::UI {

// The window's outer rectangle (title bar and borders included) moved, and shrunk where it
// must be, into `area`; unchanged when it already lies inside or `area` is empty.
QRect FitRectToArea(const QRect& window, const QRect& area);

// Applies FitRectToArea to a shown top-level window with its screen's available area.
void KeepWindowOnScreen(QWidget& window);

}  // namespace VRK::UI
