#pragma once
// The one QApplication of a test program (offscreen, as CTest runs them), made on first use
// and deleted after the last test; and a pump of the UI thread's queue. Qt only, so every
// folder's tests (the plug-in's among them) share it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QInputDevice>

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
    static char name[] = "korvu_tests";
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

}  // namespace VRK::UI::Test
