// A dialog's outer rectangle kept on a 1024x768 screen's free area (a 24-pixel panel on top).
#include <gtest/gtest.h>

#include "ui/window_fit.h"

namespace VRK::UI {
namespace {

TEST(WindowFit, DialogsAreMovedAndShrunkOntoTheFreeArea)
{
    // QRect takes x, y, width and height, so the free area ends at x = 1024 and y = 24 + 744 =
    // 768.
    const QRect area(0, 24, 1024, 744);
    struct Case {
        const char* name;
        QRect window;
        QRect fitted;
    };
    // A size that fits is kept and only the position moves: x becomes 1024 - 400 = 624, or y
    // becomes 768 - 300 = 468. A side that is too long is cut to the area first, so a height of
    // 820 becomes 744 and the top must then be 24.
    const Case cases[] = {
        {"inside stays", QRect(100, 100, 400, 300), QRect(100, 100, 400, 300)},
        {"past the right edge comes back", QRect(800, 100, 400, 300), QRect(624, 100, 400, 300)},
        {"under the panel comes down", QRect(100, 0, 400, 300), QRect(100, 24, 400, 300)},
        {"past the bottom comes up", QRect(100, 600, 400, 300), QRect(100, 468, 400, 300)},
        {"left of the screen comes right", QRect(-50, 100, 400, 300), QRect(0, 100, 400, 300)},
        {"too wide is narrowed", QRect(0, 100, 1030, 300), QRect(0, 100, 1024, 300)},
        {"too tall is shortened and its title shows", QRect(10, 50, 600, 820), QRect(10, 24, 600, 744)},
        {"larger both ways fills the area", QRect(-20, -20, 1300, 900), area},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FitRectToArea(c.window, area), c.fitted);
    }
    // No screen known: nothing moves.
    EXPECT_EQ(FitRectToArea(QRect(800, 100, 400, 300), QRect()), QRect(800, 100, 400, 300));
}

}  // namespace
}  // namespace VRK::UI
