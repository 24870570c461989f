#pragma once
// One offscreen QApplication for the tool bar tests.

#include <QApplication>
#include <QInputDevice>

namespace VRK::UI::Test {

inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "ui_toolbars_tests";
    static char* argv[] = {name, nullptr};
    // Qt's input devices must outlive the application (key events register the keyboard).
    static const bool devicesFirst = (QInputDevice::devices(), true);
    (void)devicesFirst;
    static QApplication app(argc, argv);
    return app;
}

}  // namespace VRK::UI::Test
