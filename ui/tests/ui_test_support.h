#pragma once
// What the UI tests share: one QApplication for the program (offscreen), an order entry
// that counts its live copies, and a pump of the UI thread's queue.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QInputDevice>
#include <any>
#include <atomic>

#include "net/session/window_messages.h"

namespace VRK::UI::Test {

// Deletes the test program's application object after the last test, while the program
// still runs. Left to the program's exit, it would go after Qt's own statics, and the font
// caches Qt keeps per thread would be left behind (the leak check reports them).
class ApplicationOwner final : public ::testing::Environment {
public:
    explicit ApplicationOwner(QCoreApplication* app) : m_app(app) {}
    void TearDown() override
    {
        if (QCoreApplication::instance() != m_app)
            return;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete m_app;
    }

private:
    QCoreApplication* m_app;
};

// The application `make` returns, owned by an ApplicationOwner.
template <class Make>
auto OwnedApplication(Make make)
{
    auto* app = make();
    ::testing::AddGlobalTestEnvironment(new ApplicationOwner(app));
    return app;
}

inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    // Qt's list of input devices must outlive the application: key events made by tests
    // register the keyboard in it, and the application frees the keyboard at exit.
    static const bool devicesFirst = (QInputDevice::devices(), true);
    (void)devicesFirst;
    static QApplication* app = OwnedApplication([] { return new QApplication(argc, argv); });
    return *app;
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
