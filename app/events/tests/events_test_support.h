#pragma once
// What the event tests share: one offscreen QApplication, a pump, a clock the test moves.

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include <stdlib.h>

#include "ui/tests/ui_test_support.h"

namespace VRK::KORV::Test {

// One offscreen application and the queue pump, as the UI tests have them.
using VRK::UI::Test::App;
using VRK::UI::Test::Pump;

// Pumps until the condition holds (a bound against a hang, not a timing).
inline bool PumpUntil(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 5000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A steady clock the test sets.
struct FakeClock {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
    std::function<std::chrono::steady_clock::time_point()> Fn()
    {
        return [this] { return now; };
    }
};

// A temporary folder removed at the end.
struct TempFolder {
    std::filesystem::path path;
    TempFolder()
    {
        char pattern[] = "/tmp/korvu_events_XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
};

}  // namespace VRK::KORV::Test
