#pragma once
// What the UI tests share: one QApplication for the program (offscreen), an order entry
// that counts its live copies, and a pump of the UI thread's queue.

#include <QApplication>
#include <QCoreApplication>
#include <QInputDevice>
#include <any>
#include <atomic>

#include "net/window_messages.h"

namespace VRK::UI::Test {

inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    // Qt's list of input devices must outlive the application: key events made by tests
    // register the keyboard in it, and the application frees the keyboard at exit.
    static const bool devicesFirst = (QInputDevice::devices(), true);
    (void)devicesFirst;
    static QApplication app(argc, argv);
    return app;
}

// Runs the UI thread's queued events.
inline void Pump()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// An order-entry payload whose copies count themselves, so a test sees a freed payload.
struct CountedEntry {
    static inline std::atomic<int> Alive{0};
    int Value = 0;
    explicit CountedEntry(int value) : Value(value) { ++Alive; }
    CountedEntry(const CountedEntry& other) : Value(other.Value) { ++Alive; }
    CountedEntry& operator=(const CountedEntry&) = default;
    ~CountedEntry() { --Alive; }
};

// A heap WM_ORDER_RESPONSE payload, as the order poster makes it.
inline VRK::Platform::LPARAM NewCountedEntry(int value)
{
    return reinterpret_cast<VRK::Platform::LPARAM>(new std::any(CountedEntry(value)));
}

}  // namespace VRK::UI::Test
